#include "sources/server_log.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "model/number_rules.h"

namespace qz7rv {
namespace {

namespace fs = std::filesystem;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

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
// line's characters are used; a CR that ends the line is part of its hex text.
LineKind ReadLine(std::string_view line, std::array<std::uint8_t, kServerLogFrameBytes>& frame) {
  if (line.size() < kServerLogHexStart + kServerLogTelemetryHeader.size() ||
      line.compare(kServerLogHexStart, kServerLogTelemetryHeader.size(), kServerLogTelemetryHeader) != 0) {
    return LineKind::Other;
  }
  const std::string_view hex = line.substr(kServerLogHexStart);
  const std::size_t pairs = hex.size() / 2;  // an odd last character is not read
  std::size_t i = 0;
  std::size_t out = 0;
  while (out < frame.size() && i < pairs) {
    std::uint8_t b = PairValue(hex[2 * i], hex[2 * i + 1]);
    ++i;
    if (b == kFesc && i < pairs) {
      const std::uint8_t next = PairValue(hex[2 * i], hex[2 * i + 1]);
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

// Judges, byte by byte, whether a file may be given CR LF line ends: it must
// look like text and hold no CR LF pair anywhere.
class LineEndScan {
 public:
  // False once the bytes seen rule the rewrite out.
  bool Feed(const char* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const auto c = static_cast<unsigned char>(data[i]);
      if (c == '\n') {
        if (prevCr_) return false;
        sawLf_ = true;
      } else if (kNotText[c]) {
        return false;
      }
      prevCr_ = c == '\r';
    }
    return true;
  }
  bool sawLf() const { return sawLf_; }

 private:
  // NUL and the other control bytes, DEL and FEND never stand in a server log.
  static constexpr std::array<bool, 256> kNotText = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 32; ++c) t[static_cast<std::size_t>(c)] = c != '\t' && c != '\r' && c != '\n';
    t[0x7F] = true;
    t[kFend] = true;
    return t;
  }();
  bool prevCr_ = false;
  bool sawLf_ = false;
};

DecodeResult Failure(DecodeStatus status, std::string message) {
  DecodeResult r;
  r.status = status;
  r.message = std::move(message);
  return r;
}

// A new file next to `target` that nobody else has opened, or null with the
// reason in `error`.
File CreateTemporaryBeside(const fs::path& target, fs::path& tempPath, int& error) {
  const auto seed = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = target;
    tempPath += ".crlf-" + std::to_string((seed + static_cast<unsigned long long>(attempt)) % 1000000007ULL) + ".tmp";
    // "x": fails rather than opening a file that already exists.
    if (std::FILE* f = std::fopen(tempPath.string().c_str(), "wbx")) return File(f);
    error = errno;
    if (error != EEXIST) break;
  }
  return nullptr;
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

DecodeResult NormalizeServerLog(const std::string& path) {
  // Judge the file first, reading it through or until it is ruled out; a file
  // that needs nothing is never opened for writing.
  {
    File in(std::fopen(path.c_str(), "rb"));
    if (!in) return Failure(DecodeStatus::CannotOpen, path + ": cannot be opened");
    LineEndScan scan;
    std::vector<char> chunk(kChunkBytes);
    for (;;) {
      const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), in.get());
      if (!scan.Feed(chunk.data(), n)) return {};
      if (n < chunk.size()) {
        if (std::ferror(in.get())) return Failure(DecodeStatus::ReadError, path + ": cannot be read");
        break;
      }
    }
    // Without any LF there is nothing to change.
    if (!scan.sawLf()) return {};
  }

  // Write the new text beside the file that it replaces, so that the rename
  // never crosses a file system; a link is followed to the file it names.
  std::error_code ec;
  fs::path target = fs::canonical(path, ec);
  if (ec) target = path;
  fs::path tempPath;
  int error = 0;
  File out = CreateTemporaryBeside(target, tempPath, error);
  if (!out) {
    return Failure(DecodeStatus::WriteError,
                   path + ": cannot be rewritten (no temporary file in its directory: " + std::strerror(error) + ")");
  }
  auto abandon = [&](DecodeResult r) {
    out.reset();
    std::error_code ignored;
    fs::remove(tempPath, ignored);
    return r;
  };

  File in(std::fopen(path.c_str(), "rb"));
  if (!in) return abandon(Failure(DecodeStatus::CannotOpen, path + ": cannot be opened"));
  // The file is checked again as it is copied, in case it changed in between.
  LineEndScan scan;
  std::vector<char> chunk(kChunkBytes);
  std::vector<char> expanded;
  expanded.reserve(2 * kChunkBytes);
  for (;;) {
    const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), in.get());
    if (!scan.Feed(chunk.data(), n)) return abandon({});
    expanded.clear();
    for (std::size_t i = 0; i < n; ++i) {
      if (chunk[i] == '\n') expanded.push_back('\r');
      expanded.push_back(chunk[i]);
    }
    if (std::fwrite(expanded.data(), 1, expanded.size(), out.get()) != expanded.size()) {
      return abandon(Failure(DecodeStatus::WriteError, path + ": cannot be rewritten (writing failed)"));
    }
    if (n < chunk.size()) {
      if (std::ferror(in.get())) return abandon(Failure(DecodeStatus::ReadError, path + ": cannot be read"));
      break;
    }
  }
  in.reset();
  if (std::fclose(out.release()) != 0) {
    return abandon(Failure(DecodeStatus::WriteError, path + ": cannot be rewritten (writing failed)"));
  }

  // The new file takes the old one's permissions before it takes its place.
  const fs::file_status status = fs::status(target, ec);
  if (!ec) fs::permissions(tempPath, status.permissions(), ec);
  fs::rename(tempPath, target, ec);
  if (ec) return abandon(Failure(DecodeStatus::WriteError, path + ": cannot be rewritten (" + ec.message() + ")"));

  DecodeResult r;
  r.rewritten = true;
  return r;
}

DecodeResult DecodeServerLog(Session& session, const std::string& path, const YieldHook& yield) {
  DecodeResult result;
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return Failure(DecodeStatus::CannotOpen, path + ": cannot be opened");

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
    const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file.get());
    const char* p = chunk.data();
    const char* const end = p + n;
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
    if (n < chunk.size()) {
      if (std::ferror(file.get())) {
        result.status = DecodeStatus::ReadError;
        result.message = path + ": cannot be read";
        return result;
      }
      break;
    }
  }
  // The last line counts even when no line end follows it.
  if (inLine) handleLine(pending);
  return result;
}

}  // namespace qz7rv
