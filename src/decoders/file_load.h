#pragma once

// Loading a list of input files into the session, one after the other, with
// no widget in sight: the open commands drive it for the window, the batch
// run for the command line.

#include <functional>
#include <string>
#include <vector>

#include "model/telemetry.h"
#include "decoders/decode_input.h"
#include "decoders/decode_result.h"

namespace qz7rv {

// What one load did, file by file.
struct LoadSummary {
  int filesTried = 0;
  int filesRead = 0;  // read to their end
  int framesStored = 0;
  std::vector<std::string> problems;  // one line each, naming the file where there is one
  bool fileFailed = false;            // a file could not be read
  bool storeFull = false;             // the store filled up; the files after were not read
  bool stopped = false;               // the program is ending; the view was left as it was
  bool refused = false;               // another load was running; nothing was done
};

// What a load tells its driver, and when.
struct LoadHooks {
  // Before each file: the driver notes and shows the path and lets pending
  // events run (a stop may be asked for then; Yield tells it).
  std::function<void(const std::string& path)> FileStarting;
  // After each file that was tried, also one that failed: the view shows the
  // frames stored so far.
  std::function<void()> FileDone;
  // A problem as it happens (a file that failed, the full store).
  std::function<void(const std::string& problem)> Problem;
  // Runs before each file and after every frame or line; the driver decides
  // how often it really yields to the event loop. False stops the load.
  YieldHook Yield;
};

// Reads every path in order with the kind's decoder (DecodeInput: only
// regular files are read, and "-" is standard input, read to its end). A file
// that fails or is refused is reported and the next one is read; a full store
// ends the load; a stop asked for through the Yield hook ends it at once. The
// frames go to the sink. The summary's problems end with the files'
// skipped-frame counts.
LoadSummary LoadFileList(FrameSink& sink, const std::vector<std::string>& paths, InputKind kind,
                         const LoadHooks& hooks);

}  // namespace qz7rv
