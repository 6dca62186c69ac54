#include "decoders/telemetry_frame.h"

#include "decoders/ax25.h"
#include "decoders/time_stamp_frame.h"
#include "model/telemetry.h"

namespace qz7rv {

std::string SourceCallsign(std::span<const std::uint8_t> frame) {
  return DecodeAx25Address(frame.subspan<1 + kAx25AddressBytes, kAx25AddressBytes>());
}

bool SourceCallsignHoldsSatellite(std::span<const std::uint8_t> frame) {
  // SourceCallsign holds the satellite's callsign exactly when its six shifted
  // characters do: the callsign holds no blank, so trimming cannot cut into
  // it, and no "-", so the "-SSID" after the characters cannot complete it.
  // Six characters hold the five of the callsign at the first or the second.
  static_assert(kSatelliteCallsign.size() == 5);
  const std::uint8_t* const call = frame.data() + 1 + kAx25AddressBytes;
  auto holdsAt = [call](std::size_t at) {
    for (std::size_t i = 0; i < kSatelliteCallsign.size(); ++i) {
      if ((call[at + i] >> 1) != static_cast<std::uint8_t>(kSatelliteCallsign[i])) return false;
    }
    return true;
  };
  return holdsAt(0) || holdsAt(1);
}

FrameKind ClassifyFrame(std::span<const std::uint8_t> frame) {
  if (!frame.empty() && frame[0] == kTimeStampCommand) return FrameKind::TimeStamp;
  if (frame.size() < 15) return FrameKind::Short;
  if (!SourceCallsignHoldsSatellite(frame)) return FrameKind::Foreign;
  if (frame.size() < kTelemetryFrameBytes) return FrameKind::Short;
  return FrameKind::Telemetry;
}

std::string_view TelemetryText(std::span<const std::uint8_t> frame) {
  return {reinterpret_cast<const char*>(frame.data()) + kPayloadOffset, static_cast<std::size_t>(kPayloadLength)};
}

}  // namespace qz7rv
