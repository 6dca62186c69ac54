#pragma once

#include <concepts>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "model/telemetry.h"

namespace qz7rv {

enum class DecodeStatus {
  Ok,          // the file was read to its end
  CannotOpen,  // the file could not be opened
  ReadError,   // reading failed part-way
  StoreFull,   // a frame to store arrived with 10000 frames stored; the load ends there
  Stopped,     // the yield hook asked the load to stop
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
// yields to the event loop, and whether the load goes on: a hook that gives
// false stops it there. A hook that gives nothing lets the load go on, and so
// does none at all.
class YieldHook {
 public:
  YieldHook() = default;
  template <std::invocable F>
    requires(!std::same_as<std::remove_cvref_t<F>, YieldHook>)
  YieldHook(F hook) {  // NOLINT(google-explicit-constructor): lambdas are handed over as they are
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      hook_ = [hook = std::move(hook)]() mutable {
        hook();
        return true;
      };
    } else {
      hook_ = std::move(hook);
    }
  }
  // Yields; false when the load is to stop.
  bool operator()() const { return !hook_ || hook_(); }
  explicit operator bool() const { return static_cast<bool>(hook_); }

 private:
  std::function<bool()> hook_;
};

// Counts what a sink did with one frame; false when the store was full.
inline bool CountStoredFrame(StoreFrameResult stored, DecodeResult& result) {
  if (stored == StoreFrameResult::StoreFull) return false;
  ++result.framesStored;
  if (stored == StoreFrameResult::StoredTooManyTokens) ++result.tooManyTokens;
  return true;
}

// Ends a load that its yield hook stopped.
inline void MarkStopped(DecodeResult& result, const std::string& name) {
  result.status = DecodeStatus::Stopped;
  result.message = name + ": load stopped";
}

inline constexpr const char* kStoreFullMessage = "frame store full (10000 frames)";

}  // namespace qz7rv
