/*
 * LoadFileList decodes each path in order with DecodeInput into one sink, adding the frame counts
 * into a LoadSummary and calling whichever optional hooks are set around each file. Yield is asked
 * before each file and also handed to the decoder, and a stop from either ends the loop. Per-file
 * skipped-frame lines wait aside and are added after all other problems.
 */
#include "decoders/file_load.h"

#include "decoders/decode_input.h"

namespace qz7rv {

namespace {

// With count 1 this gives "path: 1 frame skipped"; any other count, 0 included, takes the plural.
std::string SkippedText(const std::string& path, int count) {
  return path + ": " + std::to_string(count) + (count == 1 ? " frame skipped" : " frames skipped");
}

}  // namespace

LoadSummary LoadFileList(FrameSink& sink, const std::vector<std::string>& paths, InputKind kind,
                         const LoadHooks& hooks) {
  LoadSummary summary;
  std::vector<std::string> skipped;
  auto report = [&](const std::string& problem) {
    summary.problems.push_back(problem);
    if (hooks.Problem) hooks.Problem(problem);
  };

  for (const std::string& path : paths) {
    if (hooks.FileStarting) hooks.FileStarting(path);
    if (!hooks.Yield()) {
      summary.stopped = true;
      break;
    }
    ++summary.filesTried;

    const DecodeResult result = DecodeInput(sink, path, kind, hooks.Yield);
    summary.framesStored += result.framesStored;
    if (result.status == DecodeStatus::Stopped) {
      summary.stopped = true;
      break;
    }
    if (result.skipped() > 0) skipped.push_back(SkippedText(path, result.skipped()));

    if (hooks.FileDone) hooks.FileDone();
    // Checked after FileDone, so the view still shows the frames stored before the store filled.
    if (result.status == DecodeStatus::StoreFull || result.skippedStoreFull > 0) {
      summary.storeFull = true;
      report(kStoreFullMessage);
      break;
    }
    if (!result.ok()) {
      summary.fileFailed = true;
      report(result.message);
      continue;
    }
    ++summary.filesRead;
  }
  // A stopped load leaves out the skipped-frame lines, keeping only problems reported so far.
  if (!summary.stopped) summary.problems.insert(summary.problems.end(), skipped.begin(), skipped.end());
  return summary;
}

}  // namespace qz7rv
