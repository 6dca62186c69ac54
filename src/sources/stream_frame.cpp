/*
 * Checks one deframed frame for length, kind and room in the store, in that order. Each dropped
 * frame raises exactly one drop counter; a frame that passes all three is counted as stored and
 * handed to the session.
 */
#include "sources/stream_frame.h"

#include "sources/kiss_frame.h"

namespace qz7rv {

StreamFrameOutcome StoreStreamFrame(Session& session, std::span<const std::uint8_t> frame, bool overlong,
                                    const std::function<std::string()>& timeStamp, TcpFrameCounts& counts) {
  if (overlong || frame.size() != kTelemetryFrameBytes) {
    ++counts.droppedLength;
    return StreamFrameOutcome::DroppedLength;
  }
  if (ClassifyFrame(frame) != FrameKind::Telemetry) {
    ++counts.droppedForeign;
    return StreamFrameOutcome::DroppedForeign;
  }
  if (session.StoreFull()) {
    ++counts.droppedStoreFull;
    return StreamFrameOutcome::DroppedStoreFull;
  }
  ++counts.stored;
  // The time stamp is taken only here, once the frame is certain to be stored. A frame with too
  // many tokens is still stored, and it counts in both stored and tooManyTokens.
  if (session.StoreFrame(timeStamp(), TelemetryText(frame)) == StoreFrameResult::StoredTooManyTokens) {
    ++counts.tooManyTokens;
    return StreamFrameOutcome::StoredTooManyTokens;
  }
  return StreamFrameOutcome::Stored;
}

}  // namespace qz7rv
