#include "decoders/telemetry_frame.h"

#include "decoders/ax25.h"
#include "decoders/time_stamp_frame.h"
#include "model/telemetry.h"

namespace qz7rv {

std::string SourceCallsign(std::span<const std::uint8_t> frame) {
  return DecodeAx25Address(frame.subspan<1 + kAx25AddressBytes, kAx25AddressBytes>());
}

FrameKind ClassifyFrame(std::span<const std::uint8_t> frame) {
  if (!frame.empty() && frame[0] == kTimeStampCommand) return FrameKind::TimeStamp;
  if (frame.size() < 15) return FrameKind::Short;
  if (SourceCallsign(frame).find(kSatelliteCallsign) == std::string::npos) return FrameKind::Foreign;
  if (frame.size() < kTelemetryFrameBytes) return FrameKind::Short;
  return FrameKind::Telemetry;
}

std::string_view TelemetryText(std::span<const std::uint8_t> frame) {
  return {reinterpret_cast<const char*>(frame.data()) + kPayloadOffset, static_cast<std::size_t>(kPayloadLength)};
}

}  // namespace qz7rv
