#include "decoders/kiss_frame.h"

#include <charconv>
#include <cstring>

#include "model/telemetry.h"

namespace qz7rv {

std::uint8_t ShiftBitsRight(std::uint8_t value, std::int16_t n) {
  if (n <= 0) return value;
  if (n >= 8) return 0;
  return static_cast<std::uint8_t>(value >> n);
}

std::string SourceCallsign(std::span<const std::uint8_t> frame) {
  std::string call;
  call.reserve(10);
  for (std::size_t i = 8; i < 14; ++i) call.push_back(static_cast<char>(ShiftBitsRight(frame[i], 1)));
  const std::size_t first = call.find_first_not_of(' ');
  if (first == std::string::npos) {
    call.clear();
  } else {
    call.erase(call.find_last_not_of(' ') + 1);
    call.erase(0, first);
  }
  const int ssid = (frame[14] & 30) / 2;
  if (ssid > 0) {
    call.push_back('-');
    call.append(std::to_string(ssid));
  }
  return call;
}

bool SourceCallsignHoldsSatellite(std::span<const std::uint8_t> frame) {
  // SourceCallsign holds the satellite's callsign exactly when its six shifted
  // characters do: the callsign holds no blank, so trimming cannot cut into
  // it, and no "-", so the "-SSID" after the characters cannot complete it.
  char call[6];
  for (std::size_t i = 0; i < sizeof call; ++i) call[i] = static_cast<char>(ShiftBitsRight(frame[8 + i], 1));
  return std::string_view(call, sizeof call).find(kSatelliteCallsign) != std::string_view::npos;
}

std::string FormatUtcMilliseconds(std::int64_t ms) {
  std::int64_t days = ms / 86400000;
  std::int64_t msOfDay = ms % 86400000;
  if (msOfDay < 0) {
    msOfDay += 86400000;
    --days;
  }
  // Civil date from a day count (proleptic Gregorian calendar).
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

  // Fixed-width fields written digit by digit: this runs for every time-stamp
  // frame, which some recorders put before every telemetry frame.
  char text[64];
  char* p = text;
  auto put = [&p](std::int64_t value, int width) {
    char* const fieldEnd = p + width;
    for (char* q = fieldEnd; q > p;) {
      *--q = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    p = fieldEnd;
  };
  if (year >= 0 && year <= 9999) {
    put(year, 4);
  } else {
    // Outside the four-digit years the year is written as printf's %04lld would.
    char* const yearEnd = std::to_chars(p, p + 24, year).ptr;
    const std::size_t length = static_cast<std::size_t>(yearEnd - p);
    if (year < 0 && length < 4) {  // "-001" for -1
      std::memmove(p + 4 - length + 1, p + 1, length - 1);
      std::memset(p + 1, '0', 4 - length);
      p += 4;
    } else {
      p = yearEnd;
    }
  }
  *p++ = '-';
  put(month, 2);
  *p++ = '-';
  put(day, 2);
  *p++ = ' ';
  put(msOfDay / 3600000, 2);
  *p++ = ':';
  put(msOfDay / 60000 % 60, 2);
  *p++ = ':';
  put(msOfDay / 1000 % 60, 2);
  *p++ = '.';
  put(msOfDay % 1000, 3);
  std::memcpy(p, " UTC", 4);
  return std::string(text, p + 4);
}

std::string TimeStampText(std::span<const std::uint8_t> frame) {
  if (frame.size() == 9 && frame[1] == 0) {
    std::int64_t ms = 0;
    for (std::size_t i = 1; i < 9; ++i) ms = (ms << 8) | frame[i];
    return FormatUtcMilliseconds(ms);
  }
  const std::size_t n = frame.size() < 28 ? frame.size() : 28;
  return std::string(reinterpret_cast<const char*>(frame.data()), n);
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
