#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qz7rv {

inline constexpr std::uint8_t kTimeStampCommand = 9;
// A telemetry frame: command byte, two 7-byte addresses, control, PID and a
// 70-byte information field whose bytes 2 to 70 are the telemetry text.
inline constexpr std::size_t kTelemetryFrameBytes = 87;
inline constexpr std::size_t kPayloadOffset = 18;  // first telemetry character, counting from the command byte
inline constexpr std::string_view kSatelliteCallsign = "QZ7RV";

// The byte shifted right by n bits, bringing in zeros; n <= 0 leaves it, n >= 8 gives 0.
std::uint8_t ShiftBitsRight(std::uint8_t value, std::int16_t n);

// Source callsign of a decoded frame (command byte first): its six shifted
// characters without surrounding blanks, and "-SSID" when the SSID is not 0.
// The frame must hold at least 15 bytes.
std::string SourceCallsign(std::span<const std::uint8_t> frame);

// Whether SourceCallsign(frame) holds kSatelliteCallsign, found without
// building the text: the check made on every frame.
bool SourceCallsignHoldsSatellite(std::span<const std::uint8_t> frame);

// The text a time-stamp frame (command byte 9) carries. Eight bytes after the
// command byte, the first of them 0, are a big-endian count of milliseconds
// since 1970-01-01 UTC and give "YYYY-MM-DD HH:MM:SS.mmm UTC"; any other
// content gives its first 28 characters, the command byte (a tab) first.
std::string TimeStampText(std::span<const std::uint8_t> frame);

// "YYYY-MM-DD HH:MM:SS.mmm UTC" for milliseconds since 1970-01-01 00:00 UTC.
std::string FormatUtcMilliseconds(std::int64_t millisecondsSinceEpoch);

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
