#include "decoders/server_log.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "model/number_rules.h"
#include "files/input_file.h"

namespace qz7rv {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

// Every un-escaped byte takes at most two escaped bytes, so this many
// characters of a line decide everything that is read from it.
constexpr std::size_t kLineKeep = kServerLogHexStart + 4 * kServerLogFrameBytes;

constexpr std::uint8_t kFend = 0xC0;
constexpr std::uint8_t kFesc = 0xDB;
constexpr std::uint8_t kTfend = 0xDC;
constexpr std::uint8_t kTfesc = 0xDD;

// Value of a hex digit, or -1.
constexpr std::array<std::int8_t, 256> kHexDigit = [] {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
  return t;
}();

// One byte from a pair of hex text characters. Two digits are the common case;
// anything else goes through the general reader, which for a pair never gives
// more than 255.
std::uint8_t PairValue(char hi, char lo) {
  const int h = kHexDigit[static_cast<unsigned char>(hi)];
  const int l = kHexDigit[static_cast<unsigned char>(lo)];
  if ((h | l) >= 0) return static_cast<std::uint8_t>(h * 16 + l);
  const char pair[2] = {hi, lo};
  return static_cast<std::uint8_t>(HexTextToNumber(std::string_view(pair, 2)));
}

enum class LineKind { Telemetry, Other, Short };

// Reads the frame bytes of one line, un-escaping whole bytes as it goes: FESC
// TFEND gives FEND and FESC TFESC gives FESC, and the byte produced is never
// looked at again. Fills `frame` up to the last telemetry character. Only this
// line's characters are used.
//
// `line` is the line without its LF; a CR before the LF belongs to the line
// end. Logs have been written with LF and with CR LF line ends, and both read
// alike: the hex text is read as though one CR followed it, which is what a CR
// LF line holds. So an odd last digit pairs with that CR and gives its own
// value, and after an even number of digits the CR is not read.
LineKind ReadLine(std::string_view line, std::array<std::uint8_t, kServerLogFrameBytes>& frame) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() < kServerLogHexStart + kServerLogTelemetryHeader.size() ||
      line.compare(kServerLogHexStart, kServerLogTelemetryHeader.size(), kServerLogTelemetryHeader) != 0) {
    return LineKind::Other;
  }
  const std::string_view hex = line.substr(kServerLogHexStart);
  const std::size_t pairs = (hex.size() + 1) / 2;
  auto pair = [&hex](std::size_t i) {
    const std::size_t at = 2 * i;
    return PairValue(hex[at], at + 1 < hex.size() ? hex[at + 1] : '\r');
  };
  std::size_t i = 0;
  std::size_t out = 0;
  while (out < frame.size() && i < pairs) {
    std::uint8_t b = pair(i);
    ++i;
    if (b == kFesc && i < pairs) {
      const std::uint8_t next = pair(i);
      if (next == kTfend) {
        b = kFend;
        ++i;
      } else if (next == kTfesc) {
        b = kFesc;
        ++i;
      }
    }
    frame[out++] = b;
  }
  return out == frame.size() ? LineKind::Telemetry : LineKind::Short;
}

}  // namespace

std::int32_t HexTextToNumber(std::string_view text) {
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  auto startsWith = [&](char a, char b) { return text.size() >= 2 && upper(text[0]) == a && upper(text[1]) == b; };
  double value;
  if (startsWith('0', 'X')) {
    value = TextToNumber("&H" + std::string(text.substr(2)));
  } else if (startsWith('&', 'H')) {
    value = TextToNumber(text);
  } else {
    value = TextToNumber("&H" + std::string(text));
  }
  // The hex reader gives 16- or 32-bit integers; anything else is no number here.
  if (!(value >= -2147483648.0 && value <= 2147483647.0)) return 0;
  return static_cast<std::int32_t>(value);
}

DecodeResult DecodeServerLog(Session& session, const std::string& path, const YieldHook& yield) {
  DecodeResult result;
  const FileDescriptor file = OpenInputFile(path, result.message);
  if (!file.valid()) {
    result.status = DecodeStatus::CannotOpen;
    return result;
  }
  return DecodeServerLogStream(session, file.get(), path, yield);
}

DecodeResult DecodeServerLogStream(Session& session, int fd, const std::string& path, const YieldHook& yield) {
  DecodeResult result;

  std::array<std::uint8_t, kServerLogFrameBytes> frame{};
  auto handleLine = [&](std::string_view line) {
    switch (ReadLine(line, frame)) {
      case LineKind::Other:
        ++result.skippedForeign;
        break;
      case LineKind::Short:
        ++result.skippedShort;
        break;
      case LineKind::Telemetry: {
        const std::string_view text(reinterpret_cast<const char*>(frame.data()) + kServerLogPayloadOffset,
                                    kPayloadLength);
        if (!CountStoredFrame(session.StoreFrame({}, text), result)) ++result.skippedStoreFull;
        break;
      }
    }
    if (yield) yield();
    if (session.StopLoad) {
      result.status = DecodeStatus::Stopped;
      result.message = path + ": load stopped";
    }
  };

  // A line cut by a chunk's end waits here; only its first kLineKeep
  // characters are kept, which is all that is ever read of it.
  std::string pending;
  bool inLine = false;
  std::vector<char> chunk(kChunkBytes);
  for (;;) {
    const ssize_t got = ReadSome(fd, chunk.data(), chunk.size());
    if (got < 0) {
      result.status = DecodeStatus::ReadError;
      result.message = CannotReadMessage(path, errno);
      return result;
    }
    if (got == 0) break;
    const char* p = chunk.data();
    const char* const end = p + got;
    while (p < end) {
      const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      const char* const stop = lf ? lf : end;
      const auto length = static_cast<std::size_t>(stop - p);
      if (inLine) {
        if (pending.size() < kLineKeep) pending.append(p, std::min(length, kLineKeep - pending.size()));
      } else if (lf) {
        handleLine(std::string_view(p, std::min(length, kLineKeep)));
      } else {
        pending.assign(p, std::min(length, kLineKeep));
        inLine = true;
      }
      if (!lf) break;
      if (inLine) {
        handleLine(pending);
        pending.clear();
        inLine = false;
      }
      if (result.status != DecodeStatus::Ok) return result;
      p = lf + 1;
    }
  }
  // The last line counts even when no line end follows it.
  if (inLine) handleLine(pending);
  return result;
}

}  // namespace qz7rv
