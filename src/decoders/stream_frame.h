#pragma once

// What becomes of one complete frame that the KISS de-framer cut from a live
// stream. Plain C++, so that the TCP client and anything else fed a stream
// (tests, fuzzing) share the one rule.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "model/telemetry.h"

namespace qz7rv {

// What has become of the frames of a stream so far.
struct TcpFrameCounts {
  std::int64_t bytesReceived = 0;
  std::int64_t accepted = 0;  // telemetry frames of the satellite, stored or not
  int stored = 0;
  int tooManyTokens = 0;     // stored with their first 13 values, though their text held more
  int droppedLength = 0;     // decoded length other than that of a telemetry frame
  int droppedForeign = 0;    // other stations' frames (and time-stamp frames)
  int droppedStoreFull = 0;  // arrived with 10000 frames stored
};

enum class StreamFrameOutcome { Stored, StoredTooManyTokens, DroppedLength, DroppedForeign, DroppedStoreFull };

// Whether a frame cut from a live stream is taken at all: exactly 87 decoded
// bytes (command byte to the last telemetry character), not overlong, and a
// telemetry frame of the satellite (source callsign holding QZ7RV). Gives
// Stored for a frame that is taken, DroppedLength or DroppedForeign (counted
// in `counts`) otherwise. Nothing is stored.
StreamFrameOutcome AcceptStreamFrame(std::span<const std::uint8_t> frame, bool overlong, TcpFrameCounts& counts);

// Stores a frame that AcceptStreamFrame took, with the given stamp, unless
// the store is full (DroppedStoreFull).
StreamFrameOutcome StoreAcceptedFrame(Session& session, std::span<const std::uint8_t> frame, std::string_view timeStamp,
                                      TcpFrameCounts& counts);

// A frame is stored when it decodes to exactly 87 bytes (command byte to the
// last telemetry character) and is a telemetry frame of the satellite (source
// callsign holding QZ7RV); an overlong frame, any other length, another
// station's frame and a frame that finds the store full are dropped. The time
// stamp is asked for only when the frame is stored. The outcome is counted in
// `counts` (all but bytesReceived).
StreamFrameOutcome StoreStreamFrame(Session& session, std::span<const std::uint8_t> frame, bool overlong,
                                    const std::function<std::string()>& timeStamp, TcpFrameCounts& counts);

}  // namespace qz7rv
