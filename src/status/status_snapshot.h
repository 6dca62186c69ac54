#pragma once

// What the status page, /metrics and /status.json show: a copy of the
// recorder's state taken when a request comes, so that the texts are made
// by plain functions of it (status_render.h).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/frame_view.h"
#include "model/telemetry.h"

namespace qz7rv {

// One telemetry server of SIDS_URL. The name never holds a user name or a
// password.
struct SharingServerStatus {
  std::string name;
  std::int64_t submitted = 0;  // delivered since the recording started
  std::int64_t refused = 0;
  std::optional<std::int64_t> backlog;  // frames waiting; none while not known
  std::string lastError;  // the latest failure or refusal, empty when none
  bool failing = false;  // attempts fail now: lastError says why
  bool lockedOut = false;  // another program submits to it from this place
};

// A point of the 24-hour chart.
struct ChartPoint {
  std::int64_t utcMilliseconds = 0;
  double value = 0;
};

struct StatusSnapshot {
  std::int64_t nowMilliseconds = 0;  // UTC, when the snapshot was taken
  std::string version;
  // The KISS connection.
  std::string kissServer;  // "HOST:PORT"
  bool kissConnected = false;
  std::string kissState;  // the state text the window shows
  std::string kissLastError;
  // The capture.
  std::int64_t framesCaptured = 0;  // since the recording started
  std::optional<std::int64_t> framesToday;  // in today's (UTC) capture file; none while not read yet
  std::int64_t captureFailures = 0;  // frames taken that could not be written
  std::string capturePath;
  // The latest frame taken, as the window's frame view shows it.
  bool haveFrame = false;
  std::int64_t lastFrameMilliseconds = 0;
  std::array<double, kChannelCount> values{};
  ShownChannels shown;
  std::string lastTimeStamp;
  // Sharing.
  std::vector<SharingServerStatus> servers;
  // The chart: one channel over the last 24 hours, from the capture files.
  int chartChannel = 1;
  std::vector<ChartPoint> chart;
  bool chartComplete = true;  // false while the capture files are still being read
};

}  // namespace qz7rv
