#pragma once

#include <functional>
#include <string>

#include "model/telemetry.h"

namespace qz7rv {

enum class DecodeStatus {
  Ok,          // the file was read to its end
  CannotOpen,  // the file could not be opened
  ReadError,   // reading failed part-way
  StoreFull,   // a frame to store arrived with 10000 frames stored; the load ends there
  Stopped,     // the session asked the load to stop (Session::StopLoad) during a yield
};

// What one decoder call did. Frames stored before a failure stay stored and counted.
struct DecodeResult {
  DecodeStatus status = DecodeStatus::Ok;
  std::string message;     // empty when status is Ok; names the file otherwise
  int framesStored = 0;
  int timeStamps = 0;      // time-stamp frames seen
  int skippedForeign = 0;  // frames of other stations
  int skippedShort = 0;    // too short to carry the whole telemetry text
  int skippedLong = 0;     // longer than any telemetry frame can be
  int tooManyTokens = 0;   // stored, with their first 13 values, though their text held more
  int skippedStoreFull = 0;  // telemetry passed over because 10000 frames were stored (the load goes on)

  bool ok() const { return status == DecodeStatus::Ok; }
  // Frames dropped by the decoding rules (other stations' frames not counted).
  int skipped() const { return skippedShort + skippedLong; }
};

// Called after every frame or line; the caller decides how often it really
// yields to the event loop.
using YieldHook = std::function<void()>;

// Counts what Session::StoreFrame did with one frame; false when the store was full.
inline bool CountStoredFrame(StoreFrameResult stored, DecodeResult& result) {
  if (stored == StoreFrameResult::StoreFull) return false;
  ++result.framesStored;
  if (stored == StoreFrameResult::StoredTooManyTokens) ++result.tooManyTokens;
  return true;
}

inline constexpr const char* kStoreFullMessage = "frame store full (10000 frames)";

}  // namespace qz7rv
