/*
 * Converts between milliseconds since 1970 UTC, the nine-byte time-stamp frame and its fixed-width
 * text form. EncodeTimeStampFrame and DecodeTimeStampFrame handle the bytes. WriteUtcMilliseconds
 * builds the text in a buffer the caller supplies, and the std::string forms wrap it around a
 * stack buffer of kTimeStampTextMaxChars. ParseTimeStampText reads the text back: it finds the
 * stamp by its "UTC", checks each character position, and computes milliseconds through
 * std::chrono.
 */
#include "decoders/time_stamp_frame.h"

#include <chrono>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "model/number_rules.h"

namespace qz7rv {

namespace {

constexpr std::int64_t kMsPerDay = 24LL * 60 * 60 * 1000;
// Offsets of the 17 digits within "YYYY-MM-DD HH:MM:SS.mmm ". The offsets between them are
// kStampSeparatorPositions.
constexpr std::size_t kDigitPositions[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 20, 21, 22};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Does no checking: callers pass only characters already confirmed as digits, and at most four of
// them, so the int cannot overflow.
int Number(std::string_view digits) {
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

}  // namespace

TimeStampFrameBytes EncodeTimeStampFrame(std::int64_t millisecondsSinceEpoch) {
  TimeStampFrameBytes frame{};
  frame[0] = kTimeStampCommand;
  // The cast keeps the two's-complement bits, which are written most significant byte first. A
  // negative count therefore gets a nonzero first byte, which DecodeTimeStampFrame refuses.
  const auto ms = static_cast<std::uint64_t>(millisecondsSinceEpoch);
  for (std::size_t i = 0; i < 8; ++i) frame[1 + i] = static_cast<std::uint8_t>(ms >> (8 * (7 - i)));
  return frame;
}

std::optional<std::int64_t> DecodeTimeStampFrame(std::span<const std::uint8_t> frame) {
  // Requiring the top byte to be 0 keeps the value below 2^56, so the shifts below never reach the
  // sign bit and the result is never negative.
  if (frame.size() != kTimeStampFrameBytes || frame[0] != kTimeStampCommand || frame[1] != 0) return std::nullopt;
  std::int64_t ms = 0;
  for (std::size_t i = 1; i < kTimeStampFrameBytes; ++i) ms = (ms << 8) | frame[i];
  return ms;
}

std::string TimeStampText(std::span<const std::uint8_t> frame) {
  char text[kTimeStampTextMaxChars];
  return std::string(text, WriteTimeStampText(text, frame));
}

char* WriteTimeStampText(char* out, std::span<const std::uint8_t> frame) {
  if (const auto ms = DecodeTimeStampFrame(frame)) return WriteUtcMilliseconds(out, *ms);
  // Any other content is copied raw, at most 28 bytes, which fits inside the 48-byte buffer.
  const std::size_t n = frame.size() < 28 ? frame.size() : 28;
  std::memcpy(out, frame.data(), n);
  return out + n;
}

std::string FormatUtcMilliseconds(std::int64_t ms) {
  char text[kTimeStampTextMaxChars];
  return std::string(text, WriteUtcMilliseconds(text, ms));
}

char* WriteUtcMilliseconds(char* out, std::int64_t ms) {
  // Division truncates toward zero, so a negative remainder is moved into range by borrowing a
  // day. For example, ms = -1 gives days -1 and msOfDay 86399999, that is 1969-12-31 23:59:59.999.
  std::int64_t days = ms / kMsPerDay;
  std::int64_t msOfDay = ms % kMsPerDay;
  if (msOfDay < 0) {
    msOfDay += kMsPerDay;
    --days;
  }
  // Civil date from a day count (proleptic Gregorian calendar).
  const std::int64_t z = days + 719468;
  // For negative z the subtraction makes the division floor, which keeps eras whole. Months are
  // counted from March, so a leap day ends the year; the month and year lines then shift back to
  // January. Traced for ms = 0: z 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, which gives
  // day 1, month 1, year 1970.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

  // Fixed-width fields, two digits at a time.
  char* p = out;
  // Copies the two characters at 2*value in kDecimalDigitPairs, so each field comes out
  // zero-padded to two digits.
  auto pair = [&p](std::int64_t value) {  // 0 to 99
    std::memcpy(p, kDecimalDigitPairs.data() + 2 * value, 2);
    p += 2;
  };
  if (year >= 0 && year <= 9999) {
    pair(year / 100);
    pair(year % 100);
  } else {
    // Outside the four-digit years the year is written as printf's %04lld would.
    char* const yearEnd = std::to_chars(p, p + 24, year).ptr;
    const std::size_t length = static_cast<std::size_t>(yearEnd - p);
    if (year < 0 && length < 4) {  // "-001" for -1
      // For year -1, to_chars writes "-1" (length 2). The digit moves right by two and two zeros
      // fill the gap, giving "-001". Years of four or more digits, such as 10000, stay as to_chars
      // wrote them.
      std::memmove(p + 4 - length + 1, p + 1, length - 1);
      std::memset(p + 1, '0', 4 - length);
      p += 4;
    } else {
      p = yearEnd;
    }
  }
  *p++ = '-';
  pair(month);
  *p++ = '-';
  pair(day);
  *p++ = ' ';
  const std::int64_t seconds = msOfDay / 1000;
  pair(seconds / 3600);
  *p++ = ':';
  pair(seconds / 60 % 60);
  *p++ = ':';
  pair(seconds % 60);
  *p++ = '.';
  // The milliseconds take three digits: the hundreds as one character, then the rest as a pair.
  const std::int64_t milliseconds = msOfDay % 1000;
  *p++ = static_cast<char>('0' + milliseconds / 100);
  pair(milliseconds % 100);
  std::memcpy(p, " UTC", 4);
  return p + 4;
}

std::optional<ParsedTimeStamp> ParseTimeStampText(std::string_view text) {
  const std::size_t utc = text.find("UTC");
  // The stamp must fit wholly before the first "UTC". A later "UTC" in the text is never tried.
  if (utc == std::string_view::npos || utc < kStampDateTimeLength) return std::nullopt;
  const std::size_t start = utc - kStampDateTimeLength;
  const std::string_view s = text.substr(start, kStampDateTimeLength);
  for (std::size_t p : kDigitPositions) {
    if (!IsDigit(s[p])) return std::nullopt;
  }
  for (std::size_t p : kStampSeparatorPositions) {
    if (IsDigit(s[p])) return std::nullopt;
  }
  using namespace std::chrono;
  const year_month_day date{year{Number(s.substr(0, 4))}, month{static_cast<unsigned>(Number(s.substr(5, 2)))},
                            day{static_cast<unsigned>(Number(s.substr(8, 2)))}};
  const int hours = Number(s.substr(11, 2));
  const int minutes = Number(s.substr(14, 2));
  const int seconds = Number(s.substr(17, 2));
  // year_month_day::ok rejects impossible dates such as 31 April or 29 February in a common year.
  // The time of day is range-checked by hand.
  if (!date.ok() || hours > 23 || minutes > 59 || seconds > 60) return std::nullopt;
  // A seconds value of 60 is accepted and simply lands on the first second of the next minute. For
  // example, "ab 1970-01-01 00:00:01.500 UTC" gives days 0, 1500 ms and start 3.
  const std::int64_t days = sys_days(date).time_since_epoch().count();
  const std::int64_t ms =
      days * kMsPerDay + ((hours * 60LL + minutes) * 60 + seconds) * 1000 + Number(s.substr(20, 3));
  return ParsedTimeStamp{ms, start};
}

}  // namespace qz7rv
