#pragma once

// The time-stamp frame of the KISS recordings: command byte 9, then eight
// bytes, the first of them 0, that are a big-endian count of milliseconds
// since 1970-01-01 00:00 UTC. Its text form is "YYYY-MM-DD HH:MM:SS.mmm UTC".

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qz7rv {

inline constexpr std::uint8_t kTimeStampCommand = 9;
inline constexpr std::size_t kTimeStampFrameBytes = 9;  // command byte and the eight bytes of milliseconds
using TimeStampFrameBytes = std::array<std::uint8_t, kTimeStampFrameBytes>;

// The frame (not yet KISS-escaped) for milliseconds since 1970-01-01 UTC.
TimeStampFrameBytes EncodeTimeStampFrame(std::int64_t millisecondsSinceEpoch);

// The milliseconds a decoded frame carries, when it is a time-stamp frame of
// exactly nine bytes whose first byte after the command is 0.
std::optional<std::int64_t> DecodeTimeStampFrame(std::span<const std::uint8_t> frame);

// The text a time-stamp frame (command byte 9) stands for: the text form of
// its milliseconds where DecodeTimeStampFrame reads them; any other content
// gives its first 28 characters, the command byte (a tab) first.
std::string TimeStampText(std::span<const std::uint8_t> frame);

// The text form, "YYYY-MM-DD HH:MM:SS.mmm UTC", of milliseconds since
// 1970-01-01 00:00 UTC.
std::string FormatUtcMilliseconds(std::int64_t millisecondsSinceEpoch);

// The same two texts written at `out`, which has room for
// kTimeStampTextMaxChars; each returns the end of its text. Nothing is
// allocated: a recording may hold a time-stamp frame before every frame.
inline constexpr std::size_t kTimeStampTextMaxChars = 48;
char* WriteTimeStampText(char* out, std::span<const std::uint8_t> frame);
char* WriteUtcMilliseconds(char* out, std::int64_t millisecondsSinceEpoch);

// Where the parts of the text form stand, counted from its first character.
inline constexpr std::size_t kStampDateLength = 10;       // "YYYY-MM-DD"
inline constexpr std::size_t kStampClockOffset = 11;      // "HH:MM:SS.mmm" starts here
inline constexpr std::size_t kStampDateTimeLength = 24;   // "YYYY-MM-DD HH:MM:SS.mmm ", "UTC" follows
inline constexpr std::size_t kStampSeparatorPositions[] = {4, 7, 10, 13, 16, 19, 23};

struct ParsedTimeStamp {
  std::int64_t milliseconds;
  std::size_t start;  // where the text form starts in the text read
};

// Reads a time-stamp text back: the 24 characters before its first "UTC" must
// be digits where the text form has digits, and anything but digits where it
// has separators, and must give a real date and time of day (seconds up to
// 60). Whatever stands before them is passed over. Nothing for any other text.
std::optional<ParsedTimeStamp> ParseTimeStampText(std::string_view text);

}  // namespace qz7rv
