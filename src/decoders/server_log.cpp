#include "decoders/server_log.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "model/number_rules.h"
#include "decoders/decode_input.h"
#include "decoders/kiss.h"

namespace qz7rv {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

// Every un-escaped byte takes at most two escaped bytes, so this many
// characters of a line decide everything that is read from it.
constexpr std::size_t kLineKeep = kServerLogHexStart + 4 * kServerLogFrameBytes;

// Value of a hex digit, or -1.
constexpr std::array<std::int8_t, 256> kHexDigit = [] {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
  return t;
}();

// A pair of hex digits by two tables: the first digit's value times 16 and
// the second's, each kNotHex for a character that is no hex digit.
constexpr unsigned kNotHex = 0x100;
constexpr auto kHexTable = [](unsigned factor) {
  std::array<std::uint16_t, 256> t{};
  for (std::size_t c = 0; c < t.size(); ++c) {
    t[c] = static_cast<std::uint16_t>(kHexDigit[c] < 0 ? kNotHex : static_cast<unsigned>(kHexDigit[c]) * factor);
  }
  return t;
};
constexpr std::array<std::uint16_t, 256> kHexHigh = kHexTable(16);
constexpr std::array<std::uint16_t, 256> kHexLow = kHexTable(1);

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
// `line` is the line without its line end. Logs have been written with LF,
// CR LF and CR line ends, and all read alike: the hex text is read as though
// one CR followed it, which is what a CR LF line holds. So an odd last digit
// pairs with that CR and gives its own value, and after an even number of
// digits the CR is not read.
LineKind ReadLine(std::string_view line, std::array<std::uint8_t, kServerLogFrameBytes>& frame) {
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
  // Most lines are whole pairs of hex digits with no FESC among their
  // bytes: decoded straight from the tables, checked once at the end. Any
  // other line is decoded anew the long way below.
  const std::size_t wholePairs = std::min(hex.size() / 2, frame.size());
  const auto* h = reinterpret_cast<const unsigned char*>(hex.data());
  unsigned seen = 0;
  for (std::size_t k = 0; k < wholePairs; ++k, h += 2) {
    const unsigned b = kHexHigh[h[0]] | kHexLow[h[1]];
    seen |= b;
    frame[k] = static_cast<std::uint8_t>(b);
  }
  if (wholePairs == frame.size() && (seen & kNotHex) == 0 &&
      std::memchr(frame.data(), kFesc, frame.size()) == nullptr) {
    return LineKind::Telemetry;
  }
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

namespace {

// One load of a server log, fed its bytes piece by piece, from a file or
// from memory alike. LF, CR LF and CR alone each end a line, also when a
// piece ends between the CR and the LF of a CR LF.
class ServerLogLoad {
 public:
  ServerLogLoad(FrameSink& sink, const std::string& name, const YieldHook& yield)
      : sink_(sink), name_(name), yield_(yield) {}

  // Decodes the lines these bytes complete; false once the load has ended
  // (stopped), with result() saying why.
  bool Feed(const char* p, const char* const end) {
    // The next LF and the next CR at or after p (end when there is none),
    // each looked for again only once p has passed it, so that every byte
    // is searched once whichever line ends the log uses.
    const char* lf = nullptr;
    const char* cr = nullptr;
    while (p < end) {
      if (afterCr_) {
        afterCr_ = false;
        if (*p == '\n') {  // the LF of a CR LF
          ++p;
          continue;
        }
      }
      if (lf == nullptr || lf < p) lf = Find(p, end, '\n');
      if (cr == nullptr || cr < p) cr = Find(p, end, '\r');
      const char* const stop = std::min(lf, cr);
      const auto length = static_cast<std::size_t>(stop - p);
      const bool ended = stop < end;
      if (inLine_) {
        if (pending_.size() < kLineKeep) pending_.append(p, std::min(length, kLineKeep - pending_.size()));
      } else if (ended) {
        HandleLine(std::string_view(p, std::min(length, kLineKeep)));
      } else {
        pending_.assign(p, std::min(length, kLineKeep));
        inLine_ = true;
      }
      if (!ended) break;
      if (inLine_) {
        HandleLine(pending_);
        pending_.clear();
        inLine_ = false;
      }
      if (result_.status != DecodeStatus::Ok) return false;
      afterCr_ = *stop == '\r';
      p = stop + 1;
    }
    return true;
  }

  // The last line counts even when no line end follows it.
  void Finish() {
    if (inLine_) HandleLine(pending_);
    inLine_ = false;
  }

  DecodeResult& result() { return result_; }

 private:
  static const char* Find(const char* p, const char* end, char c) {
    const auto* found = static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(end - p)));
    return found != nullptr ? found : end;
  }

  void HandleLine(std::string_view line) {
    switch (ReadLine(line, frame_)) {
      case LineKind::Other:
        ++result_.skippedForeign;
        break;
      case LineKind::Short:
        ++result_.skippedShort;
        break;
      case LineKind::Telemetry: {
        const std::string_view text(reinterpret_cast<const char*>(frame_.data()) + kServerLogPayloadOffset,
                                    kPayloadLength);
        if (!CountStoredFrame(sink_.StoreFrame({}, text), result_)) ++result_.skippedStoreFull;
        break;
      }
    }
    if (!yield_()) MarkStopped(result_, name_);
  }

  FrameSink& sink_;
  const std::string& name_;
  const YieldHook& yield_;
  DecodeResult result_;
  std::array<std::uint8_t, kServerLogFrameBytes> frame_{};
  // A line cut by a piece's end waits here; only its first kLineKeep
  // characters are kept, which is all that is ever read of it.
  std::string pending_;
  bool inLine_ = false;
  bool afterCr_ = false;  // the last piece ended in the CR of a line end
};

}  // namespace

DecodeResult DecodeServerLogInput(FrameSink& sink, InputReader& input, const std::string& name,
                                  const YieldHook& yield) {
  ServerLogLoad load(sink, name, yield);
  // Read into, never zeroed: a short log costs no 64 KiB of clearing.
  const std::unique_ptr<char[]> chunk(new char[kChunkBytes]);
  for (;;) {
    const ssize_t got = input.Read(chunk.get(), kChunkBytes);
    if (got < 0) {
      load.result().status = DecodeStatus::ReadError;
      load.result().message = CannotReadMessage(name, errno);
      return load.result();
    }
    if (got == 0) break;
    if (!load.Feed(chunk.get(), chunk.get() + got)) return load.result();
  }
  load.Finish();
  return load.result();
}

DecodeResult DecodeServerLog(FrameSink& sink, const std::string& path, const YieldHook& yield) {
  return DecodeFile(sink, path, DecodeServerLogInput, yield);
}

DecodeResult DecodeServerLogBytes(FrameSink& sink, std::string_view bytes, const std::string& name,
                                  const YieldHook& yield, std::size_t pieceBytes) {
  ServerLogLoad load(sink, name, yield);
  // In pieces as a file is read, so that lines cross pieces alike.
  const std::size_t piece = pieceBytes > 0 ? pieceBytes : kChunkBytes;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const std::size_t n = std::min(piece, bytes.size() - at);
    if (!load.Feed(bytes.data() + at, bytes.data() + at + n)) return load.result();
  }
  load.Finish();
  return load.result();
}

}  // namespace qz7rv
