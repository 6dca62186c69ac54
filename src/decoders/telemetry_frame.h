#pragma once

// What a decoded KISS frame (command byte first) is to the decoders, and
// where its telemetry text stands.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qz7rv {

// A telemetry frame: command byte, two 7-byte addresses, control, PID and a
// 70-byte information field whose bytes 2 to 70 are the telemetry text.
inline constexpr std::size_t kTelemetryFrameBytes = 87;
inline constexpr std::size_t kPayloadOffset = 18;  // first telemetry character, counting from the command byte
inline constexpr std::string_view kSatelliteCallsign = "QZ7RV";
// The telemetry frames' destination.
inline constexpr std::string_view kTelemetryDestination = "KBZ";

// Source callsign of a decoded frame (command byte first), as
// DecodeAx25Address gives it. The frame must hold at least 15 bytes.
std::string SourceCallsign(std::span<const std::uint8_t> frame);

// Whether SourceCallsign(frame) holds kSatelliteCallsign, found without
// building the text: the check made on every frame.
bool SourceCallsignHoldsSatellite(std::span<const std::uint8_t> frame);

enum class FrameKind {
  TimeStamp,  // command byte 9
  Telemetry,  // from the satellite and long enough to carry the whole telemetry text
  Foreign,    // another station's frame
  Short,      // too short to hold a callsign or the whole telemetry text
};

// What a complete decoded frame is to the decoders.
FrameKind ClassifyFrame(std::span<const std::uint8_t> frame);

// The 69 telemetry characters of a frame that ClassifyFrame called Telemetry.
std::string_view TelemetryText(std::span<const std::uint8_t> frame);

}  // namespace qz7rv
