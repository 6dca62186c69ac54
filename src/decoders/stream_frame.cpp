/*
 * Decides what becomes of each frame cut from a live stream, in two stages. AcceptStreamFrame
 * checks the frame's length and sender, and StoreAcceptedFrame then puts a taken frame into the
 * session's store unless the store is full. StoreStreamFrame runs the two in that order. A taken
 * frame counts as accepted even when the full store then drops it.
 */
#include "decoders/stream_frame.h"

#include "decoders/telemetry_frame.h"

namespace qz7rv {

StreamFrameOutcome AcceptStreamFrame(std::span<const std::uint8_t> frame, bool overlong, TcpFrameCounts& counts) {
  // The overlong flag drops a frame whatever its length. Length is checked before ClassifyFrame,
  // which reads the source callsign at fixed offsets.
  if (overlong || frame.size() != kTelemetryFrameBytes) {
    ++counts.droppedLength;
    return StreamFrameOutcome::DroppedLength;
  }
  if (ClassifyFrame(frame) != FrameKind::Telemetry) {
    ++counts.droppedForeign;
    return StreamFrameOutcome::DroppedForeign;
  }
  ++counts.accepted;
  return StreamFrameOutcome::Stored;
}

StreamFrameOutcome StoreAcceptedFrame(Session& session, std::span<const std::uint8_t> frame, std::string_view timeStamp,
                                      TcpFrameCounts& counts) {
  if (session.StoreFull()) {
    ++counts.droppedStoreFull;
    return StreamFrameOutcome::DroppedStoreFull;
  }
  ++counts.stored;
  // stored is counted before this call, so a frame kept with only its first values is counted both
  // as stored and in tooManyTokens.
  if (session.StoreFrame(timeStamp, TelemetryText(frame)) == StoreFrameResult::StoredTooManyTokens) {
    ++counts.tooManyTokens;
    return StreamFrameOutcome::StoredTooManyTokens;
  }
  return StreamFrameOutcome::Stored;
}

StreamFrameOutcome StoreStreamFrame(Session& session, std::span<const std::uint8_t> frame, bool overlong,
                                    const std::function<std::string()>& timeStamp, TcpFrameCounts& counts) {
  const StreamFrameOutcome accepted = AcceptStreamFrame(frame, overlong, counts);
  if (accepted != StreamFrameOutcome::Stored) return accepted;
  // The clock is read only for a frame that can be stored.
  if (session.StoreFull()) return StoreAcceptedFrame(session, frame, {}, counts);
  return StoreAcceptedFrame(session, frame, timeStamp(), counts);
}

}  // namespace qz7rv
