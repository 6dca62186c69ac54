#pragma once

// What the benchmarks feed the program: the same telemetry text for frame i
// everywhere, as KISS frames, as server-log lines and as files in the
// temporary directory, and (with Qt) a wait on the event loop.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/telemetry.h"
#include "support/kiss_fixture.h"

namespace qz7rv::bench {

namespace fx = qz7rv::testing;

// Telemetry text of frame i: a battery voltage that wanders, channel 12 the
// frame's own number. With detumbleEvery7, every seventh frame is in detumble mode.
inline std::string TelemetryText(int i, bool detumbleEvery7 = false) {
  return "1 " + std::to_string(3700 + i % 300) + " -120 21.5 -3.25 " + (detumbleEvery7 && i % 7 == 0 ? "0" : "1") +
         " 0 0.125 -0.5 0.75 12 -12 " + std::to_string(i);
}

// kMaxFrames telemetry frames of the satellite, each between its own pair of FENDs.
inline std::vector<fx::Bytes> TelemetryWireFrames(int count = kMaxFrames) {
  std::vector<fx::Bytes> frames;
  frames.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) frames.push_back(fx::PairedFends({fx::TelemetryFrame(TelemetryText(i))}));
  return frames;
}

inline fx::Bytes Joined(const std::vector<fx::Bytes>& frames) {
  fx::Bytes all;
  for (const fx::Bytes& f : frames) fx::Append(all, f);
  return all;
}

// A path in the temporary directory that no other benchmark process uses.
inline std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("qz7rv_bench_" + std::to_string(::getpid()) + "_" + name)).string();
}

}  // namespace qz7rv::bench

#ifdef QT_CORE_LIB
#include <functional>

#include "support/wait_for.h"

namespace qz7rv::bench {

// Runs the event loop until the condition holds (the tests' wait, with a
// benchmark's longer patience); false after the time-out.
inline bool RunUntil(const std::function<bool()>& condition, int timeoutMs = 60000) {
  return testing::WaitFor(condition, timeoutMs);
}

}  // namespace qz7rv::bench
#endif
