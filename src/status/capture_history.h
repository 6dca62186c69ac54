#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/telemetry.h"
#include "decoders/kiss.h"
#include "status/status_snapshot.h"
#include "submit/submit_cursor.h"

namespace qz7rv {

// What the capture files of one directory hold, read a slice at a time so
// that no read holds up the event loop: the values of every stamped
// telemetry frame of the last 24 hours (for the chart), and where in its
// file every such frame ends (to count the frames after a submission
// cursor). Files only grow; one that shrank is read again from its start.
class CaptureHistory {
 public:
  static constexpr std::int64_t kSpanMs = 24LL * 60 * 60 * 1000;
  // No more points than this are kept (a frame a second for a day fits).
  static constexpr std::size_t kMostPoints = 100000;

  // `decoder` turns a frame's telemetry text into values as every source does.
  CaptureHistory(std::string directory, Session& decoder);

  // Capture files from this name on are read too (a cursor's file; empty:
  // every capture file); the files of the last 24 hours always are.
  void ReadFrom(const std::string& fileName);
  // The files may have grown or new ones begun: the next Step looks.
  void Touch() { looked_ = false; }
  // Reads at most about `bytes` more at the time nowMs; true while there is
  // more to read.
  bool Step(std::int64_t nowMs, std::size_t bytes);
  // Everything there was when last looked has been read.
  bool Complete() const { return !from_.empty() && work_.empty(); }

  // Channel `channel` of the frames stamped from fromMs on, in file order.
  std::vector<ChartPoint> Chart(int channel, std::int64_t fromMs) const;
  // Stamped telemetry frames in the capture file of that name; none while it
  // has not been read to its end.
  std::optional<std::int64_t> FramesIn(const std::string& fileName) const;
  // Stamped telemetry frames past the submitted offset of each capture file
  // (files the offsets name, and every later file); none while those files
  // have not been read.
  std::optional<std::int64_t> FramesAfter(const SubmittedOffsets& submitted) const;

 private:
  struct FileIndex {
    std::int64_t offset = 0;  // read up to here
    std::vector<std::int64_t> ends;  // offsets just past each stamped telemetry frame
    KissDeframer deframer;
    std::optional<std::int64_t> stamp;  // of the time-stamp frame just read
  };
  struct Point {
    std::int64_t utcMilliseconds;
    std::array<double, kChannelCount> values;
  };
  void Look(std::int64_t nowMs);
  void ReadSlice(const std::string& name, std::size_t bytes, std::int64_t nowMs);

  std::string directory_;
  Session& decoder_;
  std::string earliest_;  // file names from here on are read
  std::string from_;      // the first name read at the last look; empty before it
  std::map<std::string, FileIndex> files_;
  std::vector<std::string> work_;  // files with bytes not read yet, in order
  bool looked_ = false;
  std::deque<Point> points_;
};

}  // namespace qz7rv
