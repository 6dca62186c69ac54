#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qz7rv {

inline constexpr int kChannelCount = 13;
inline constexpr int kMaxFrames = 10000;
inline constexpr int kPayloadLength = 69;  // telemetry text: bytes 2 to 70 of the information field
inline constexpr int kAdcsModeChannel = 5;

// One decoded frame.
struct TelemetryFrame {
  std::string TimeStamp;  // as the source gives it; never parsed
  std::array<double, kChannelCount> Values{};
};

// The 10000 records, allocated once and never moved. Records count from 1.
class FrameStore {
 public:
  FrameStore() : records_(std::make_unique<TelemetryFrame[]>(kMaxFrames)) {}
  FrameStore(const FrameStore&) = delete;
  FrameStore& operator=(const FrameStore&) = delete;

  TelemetryFrame& record(int number) { return records_[static_cast<std::size_t>(number - 1)]; }
  const TelemetryFrame& record(int number) const { return records_[static_cast<std::size_t>(number - 1)]; }

 private:
  std::unique_ptr<TelemetryFrame[]> records_;
};

struct ChannelInfo {
  std::string_view Caption;
  std::string_view Unit;
  std::string_view DetumbleCaption;  // empty where the channel keeps its caption in detumble mode
  std::string_view DetumbleUnit;
};

// The 13 fixed rows, indexed by channel.
const std::array<ChannelInfo, kChannelCount>& ChannelTable();

// Caption and unit of a channel for the display state (detumble or nominal).
std::string_view ChannelCaption(int channel, bool detumbleMode);
std::string_view ChannelUnit(int channel, bool detumbleMode);

enum class StoreTextResult { Ok, TooManyTokens };

// What happened to one frame handed to Session::StoreFrame.
enum class StoreFrameResult { Stored, StoredTooManyTokens, StoreFull };

// Where decoders hand the frames they decode: the session's store (the
// window's), or a writer that passes each frame on as it comes (the
// command line's streaming table).
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Takes one frame's time stamp and telemetry text, or refuses it with
  // StoreFull. A frame's values come from its text alone: channels its text
  // leaves out read 0.
  virtual StoreFrameResult StoreFrame(std::string_view timeStamp, std::string_view payloadText) = 0;
  // Whether StoreFrame would refuse a frame now.
  virtual bool StoreFull() const = 0;
};

// Reads a telemetry text (tabs already made blanks) into the 13 values:
// every single blank cuts, tokens are never merged nor trimmed, token k gives
// value k through the number rule, and values with no token are 0.
// TooManyTokens when the text holds more than 13 tokens; the first 13 count.
StoreTextResult ReadTelemetryValues(std::string_view text, std::array<double, kChannelCount>& values);

// Everything that lives once for the whole run: the frame store and its count,
// the telemetry text being stored, the payload log and the two shared paths.
// Sources, the view and the exports all work on one Session; its state is
// read through the accessors and changed only through its methods.
class Session : public FrameSink {
 public:
  const FrameStore& Store() const { return store_; }
  int FrameCount() const { return frameCount_; }  // frames of the current load; never above kMaxFrames
  const std::string& PayloadText() const { return payloadText_; }  // telemetry text of the frame stored last
  // The text of each record 1..FrameCount, in storing order.
  const std::vector<std::string>& PayloadLog() const { return payloadLog_; }
  const std::string& CurrentInputPath() const { return currentInputPath_; }  // input most recently loaded, or empty
  // The file list: full paths of the latest selection, in its order.
  const std::vector<std::string>& SelectedFiles() const { return selectedFiles_; }
  const std::string& ImageDirectory() const { return imageDirectory_; }  // front of every screenshot path

  bool StoreFull() const override { return frameCount_ >= kMaxFrames; }

  // A new load or connection: the count goes back to 0. The records keep
  // what they hold until a frame is stored in them.
  void StartNewLoad() { frameCount_ = 0; }
  void SetCurrentInputPath(std::string path) { currentInputPath_ = std::move(path); }
  void SetSelectedFiles(std::vector<std::string> paths) { selectedFiles_ = std::move(paths); }
  void SetImageDirectory(std::string directory) { imageDirectory_ = std::move(directory); }

  // The common ending of every source: refuses when the store is full,
  // otherwise raises FrameCount, sets the time stamp and the telemetry text
  // (tabs made blanks), reads its values into the record and makes the text
  // the payload log's entry FrameCount (the entries after it go).
  StoreFrameResult StoreFrame(std::string_view timeStamp, std::string_view payloadText) override;

 private:
  // Checks that must see the store as no load leaves it (records marked
  // unwritten, a load starting anywhere) reach it through this seam alone.
  friend class SessionTestSeam;

  StoreTextResult StoreTelemetryText();
  TelemetryFrame& CurrentRecord() { return store_.record(frameCount_); }

  FrameStore store_;
  int frameCount_ = 0;
  std::string payloadText_;
  std::vector<std::string> payloadLog_;
  std::string currentInputPath_;
  std::vector<std::string> selectedFiles_;
  std::string imageDirectory_;
};

}  // namespace qz7rv
