// Writes the input files of the whole-process benchmarks (compare_runs.sh,
// count_instructions.sh):
//   make_bench_input kiss FRAMES PATH   FRAMES telemetry frames, each after a
//                                       millisecond time-stamp frame
//   make_bench_input log FRAMES PATH    the same frames as server-log lines
// The telemetry text of frame i is the benchmarks' own (bench_frames.h).

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "bench_frames.h"
#include "support/server_log_fixture.h"

int main(int argc, char** argv) {
  namespace fx = qz7rv::testing;
  const std::string kind = argc == 4 ? argv[1] : "";
  if (kind != "kiss" && kind != "log") {
    std::cerr << "usage: make_bench_input kiss|log FRAMES PATH\n";
    return 2;
  }
  const long frames = std::strtol(argv[2], nullptr, 10);
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  for (long i = 0; i < frames; ++i) {
    const std::string text = qz7rv::bench::TelemetryText(static_cast<int>(i), true);
    if (kind == "kiss") {
      const fx::Bytes bytes = fx::PairedFends(
          {fx::MillisecondTimeStampFrame(1472220309250ULL + 1000ULL * static_cast<unsigned long long>(i)),
           fx::TelemetryFrame(text)});
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    } else {
      out << fx::TelemetryLine(text) << "\r\n";
    }
  }
  out.close();
  return out ? 0 : 1;
}
