#pragma once

// Ways into a Session that no source takes, for the checks that need them:
// a store brought to a count the way loads bring it there, and (for the fuzz
// targets' marked records) the raw records and a load that starts anywhere.

#include <string_view>

#include "model/telemetry.h"

namespace qz7rv {

class SessionTestSeam {
 public:
  // Starts a load at `count` frames with an empty payload log and text,
  // leaving every record as it is.
  static void BeginLoadAt(Session& s, int count) {
    s.frameCount_ = count;
    s.payloadLog_.clear();
    s.payloadText_.clear();
  }
  // A record to be marked, past every rule of the store.
  static TelemetryFrame& Record(Session& s, int number) { return s.store_.record(number); }
};

namespace testing {

// Stores frames of `text` through StoreFrame, as a source would, until the
// current load holds `count`.
inline void StoreFramesUpTo(Session& s, int count, std::string_view text = "0", std::string_view timeStamp = "") {
  while (s.FrameCount() < count) s.StoreFrame(timeStamp, text);
}

// A new load of `count` such frames.
inline void StoreFrames(Session& s, int count, std::string_view text = "0", std::string_view timeStamp = "") {
  s.StartNewLoad();
  StoreFramesUpTo(s, count, text, timeStamp);
}

}  // namespace testing
}  // namespace qz7rv
