// Server logs: the decoder, reading LF, CR LF and CR line ends alike.
//
// Input: one mode byte, then the file's bytes.
//   mode bit 0     start the load close to a full store
//   mode bits 1-3  how close (10000 minus 0..7 frames)
//   mode bit 4     telemetry lines: every line of the data gets a time field
//                  and the telemetry header in front, so that the fuzzer works
//                  on the frame bytes
//   mode bit 5     the log is handed to the decoder in small pieces (1 to 64
//                  bytes by mode bits 1-3) rather than in the 64 KiB a file
//                  is read in, so that lines, CR LF pairs and escapes cross
//                  the pieces at every place
//   mode bit 6     the log as it comes is also read from a file
//                  (DecodeServerLog), not only from memory
//                  (DecodeServerLogBytes)
//
// Properties checked for every input:
// - the decoder stores exactly the telemetry lines a reference line decoder
//   picks, each with the 69 characters at its own frame bytes 18 to 86
//   (after un-escaping), an empty time stamp and values by the number rule,
//   with the same counts;
// - the same lines with every line end made CR LF, LF or CR alone give the
//   same store and counts;
// - read from a file, the same again, and the decoder never writes the file:
//   its bytes are the same afterwards;
// - FrameCount never exceeds 10000 and no record outside the load is written.

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "kiss_reference.h"
#include "decoders/server_log.h"
#include "support/server_log_fixture.h"

namespace qz7rv::fuzz {
namespace {

constexpr std::string_view kTelemetryHeader = "9684B440404000A2B46EA4AC400003";
constexpr std::string_view kTimeField = "2016-08-26 14:05:09 ";

// One byte from two characters of hex text by the number rule: blanks and tabs
// are passed over, hex digits of either case are read up to the first other
// character, no digit gives 0.
std::uint8_t ReferencePair(char a, char b) {
  int value = 0;
  for (char c : {a, b}) {
    if (c == ' ' || c == '\t') continue;
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      break;
    }
    value = value * 16 + digit;
  }
  return static_cast<std::uint8_t>(value);
}

enum class Kind { Telemetry, Other, Short };

// One line on its own, without its line end: the hex text from the 21st
// character, followed by one CR as in a CR LF line; the telemetry header
// compared with case, pairs read, whole bytes un-escaped.
Kind ReferenceLine(std::string_view line, std::string& payload) {
  if (line.size() < 20) return Kind::Other;
  const std::string_view text = line.substr(20);
  if (text.substr(0, kTelemetryHeader.size()) != kTelemetryHeader) return Kind::Other;
  // The characters of the hex text, then the one CR that follows it.
  auto at = [&text](std::size_t i) { return i < text.size() ? text[i] : '\r'; };
  const std::size_t pairs = (text.size() + 1) / 2;
  auto pair = [&](std::size_t i) { return ReferencePair(at(2 * i), at(2 * i + 1)); };
  // Only the first 86 frame bytes count; the line's later bytes are not read.
  Bytes frame;
  for (std::size_t i = 0; i < pairs && frame.size() < 86; ++i) {
    const std::uint8_t b = pair(i);
    if (b == FESC && i + 1 < pairs && (pair(i + 1) == TFEND || pair(i + 1) == TFESC)) {
      frame.push_back(pair(i + 1) == TFEND ? FEND : FESC);
      ++i;
    } else {
      frame.push_back(b);
    }
  }
  if (frame.size() < 86) return Kind::Short;
  payload.assign(reinterpret_cast<const char*>(frame.data()) + 17, 69);
  return Kind::Telemetry;
}

struct Expected {
  std::vector<std::string> texts;  // as logged: tabs already turned into blanks
  DecodeResult result;
};

// Lines end at LF, CR LF or CR; the text after the last line end is one more
// line when it is not empty.
std::vector<std::string_view> ReferenceLines(std::string_view file) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < file.size()) {
    std::size_t end = file.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = file.size();
    lines.push_back(file.substr(pos, end - pos));
    pos = end + (file.substr(end, 2) == "\r\n" ? 2 : 1);
  }
  return lines;
}

Expected ReferenceDecode(std::string_view file, int start) {
  Expected e;
  int count = start;
  for (std::string_view line : ReferenceLines(file)) {
    std::string payload;
    switch (ReferenceLine(line, payload)) {
      case Kind::Other:
        ++e.result.skippedForeign;
        break;
      case Kind::Short:
        ++e.result.skippedShort;
        break;
      case Kind::Telemetry:
        if (count == kMaxFrames) {
          ++e.result.skippedStoreFull;
        } else {
          ++count;
          std::replace(payload.begin(), payload.end(), '\t', ' ');
          if (Tokens(payload).size() > static_cast<std::size_t>(kChannelCount)) ++e.result.tooManyTokens;
          e.texts.push_back(std::move(payload));
          ++e.result.framesStored;
        }
        break;
    }
  }
  return e;
}

std::string Counts(const DecodeResult& r) {
  return "status " + std::to_string(static_cast<int>(r.status)) + " stored " + std::to_string(r.framesStored) +
         " foreign " + std::to_string(r.skippedForeign) + " short " + std::to_string(r.skippedShort) + " full " +
         std::to_string(r.skippedStoreFull) + " tooMany " + std::to_string(r.tooManyTokens) + " " + r.message;
}

// Decodes `decoded` (from memory, or from the file at `path` when one is
// given) and compares with `e`, the reference reading of the log.
void CheckDecode(MarkedSession& marked, int start, const std::string* path, std::string_view decoded,
                 std::size_t pieceBytes, const Expected& e, const std::string& how) {
  marked.Begin(start);
  const DecodeResult r = path != nullptr ? DecodeServerLog(marked.get(), *path)
                                         : DecodeServerLogBytes(marked.get(), decoded, "log", {}, pieceBytes);
  const Session& s = marked.get();
  const std::string counts = how + "\nexpected " + Counts(e.result) + "\ngot " + Counts(r);
  FUZZ_CHECK(r.ok() && r.message.empty(), counts + "\nfile " + Show(decoded.substr(0, 200)));
  FUZZ_CHECK(r.framesStored == e.result.framesStored && r.skippedForeign == e.result.skippedForeign &&
                 r.skippedShort == e.result.skippedShort && r.skippedStoreFull == e.result.skippedStoreFull &&
                 r.tooManyTokens == e.result.tooManyTokens && r.timeStamps == 0 && r.skippedLong == 0,
             counts);
  FUZZ_CHECK(s.FrameCount() == start + static_cast<int>(e.texts.size()), counts);
  marked.CheckUntouchedOutsideLoad();
  FUZZ_CHECK(s.PayloadLog().size() == e.texts.size(), counts);
  for (std::size_t i = 0; i < e.texts.size(); ++i) {
    const int n = start + 1 + static_cast<int>(i);
    const TelemetryFrame& rec = s.Store().record(n);
    FUZZ_CHECK(s.PayloadLog()[i].size() == static_cast<std::size_t>(kPayloadLength), Show(s.PayloadLog()[i]));
    FUZZ_CHECK(s.PayloadLog()[i] == e.texts[i], how + ": record " + std::to_string(n) + " logged " +
                                                  Show(s.PayloadLog()[i]) + "\nits line holds " + Show(e.texts[i]));
    FUZZ_CHECK(rec.TimeStamp.empty(), how + ": stamp " + Show(rec.TimeStamp));
    CheckValues(rec, e.texts[i]);
  }
  marked.End();
}

// Every line end (LF, CR LF or CR alone) made `end`.
std::string WithLineEnds(std::string_view file, std::string_view end) {
  std::string out;
  out.reserve(file.size() + file.size() / 8);
  for (std::size_t i = 0; i < file.size(); ++i) {
    if (file[i] == '\r' || file[i] == '\n') {
      out += end;
      if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n') ++i;
    } else {
      out.push_back(file[i]);
    }
  }
  return out;
}

std::string ReadBack(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

MarkedSession& Marked() {
  static MarkedSession s;
  return s;
}

std::vector<Bytes> Seeds() {
  namespace fx = qz7rv::testing;
  SeedList out;
  auto add = [&](std::uint8_t mode, const std::string& file) { out.Add({mode}, file); };
  std::string escaped = "1 2 ";
  escaped += '\xC0';
  escaped += '\xDB';
  escaped += "\t3";
  const std::string good = fx::TelemetryLine("1 2 3 4 5 6 7 8 9 10 11 12 13");
  Bytes shortFrame = fx::ServerTelemetryFrame("4");
  shortFrame.resize(85);
  add(0, good + "\n" + fx::TelemetryLine(escaped) + "\n" + fx::LogLine("1DBDC0DBDDDC") + "\n" +
             fx::LogLine(fx::Hex(fx::Escape(shortFrame))) + "\n" +
             fx::LogLine(fx::Hex(fx::Escape(fx::ServerTelemetryFrame("5 6")), true)) + "\n" + good);
  add(0, good + "\r\n" + fx::TelemetryLine("7 &HFF -1.5E3") + "\n" + good.substr(0, 120) + "\r\n");
  add(1 | (2 << 1), good + "\n" + good + "\n" + good + "\n" + good + "\n");
  // Frame bytes after the header only: PID, information byte, text.
  const Bytes f = fx::ServerTelemetryFrame("1 2 3 4 5 6 7 8 9 10 11 12 13 14");
  add(16, fx::Hex(fx::Escape(Bytes(f.begin() + 15, f.end()))) + "\n" + fx::Hex(Bytes(f.begin() + 15, f.end() - 1)) +
              "7\r\n" + fx::Hex(Bytes(f.begin() + 15, f.end()), true));
  add(32, good + "\n" + fx::LogLine("00") + "\n");
  add(0, std::string("\xC0\x00\x01junk\n", 8) + good + "\n");
  // CR line ends alone, also read from a file and across read pieces.
  add(64, good + "\r" + fx::TelemetryLine("8 9") + "\r\r" + good);
  add(32 | 64 | (2 << 1), good + "\r\n" + good + "\r" + good + "\n");
  return out.Take();
}

}  // namespace
}  // namespace qz7rv::fuzz

using namespace qz7rv;
using namespace qz7rv::fuzz;

QZ7RV_FUZZ_INITIALIZE_WITH_SEEDS(Seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  const int start = StartCount(mode);
  std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (mode & 16) {
    std::string lines;
    std::size_t pos = 0;
    for (;;) {
      const std::size_t lf = file.find('\n', pos);
      lines += kTimeField;
      lines += kTelemetryHeader;
      lines += file.substr(pos, lf == std::string::npos ? std::string::npos : lf + 1 - pos);
      if (lf == std::string::npos) break;
      pos = lf + 1;
    }
    file = std::move(lines);
  }
  const std::size_t pieceBytes = (mode & 32) ? 1 + ((mode >> 1) & 7) * 9 : 0;

  // The log as it comes and with each kind of line end, from memory, and
  // for some inputs from a file as well.
  static MemoryFile memory;
  MarkedSession& marked = Marked();
  const bool throughFile = (mode & 64) != 0;
  const Expected expected = ReferenceDecode(file, start);
  auto check = [&](const std::string& variant, const std::string& how) {
    CheckDecode(marked, start, nullptr, variant, pieceBytes, expected, how);
    // The file's own reading once, as the log comes.
    if (!throughFile || &variant != &file) return;
    const std::string& path =
        memory.Write(std::span(reinterpret_cast<const std::uint8_t*>(variant.data()), variant.size()));
    CheckDecode(marked, start, &path, variant, 0, expected, how + ", from a file");
    FUZZ_CHECK(ReadBack(path) == variant, how + ": the decoder changed the file");
  };
  check(file, "as written");
  for (const auto& [end, how] : {std::pair<std::string_view, const char*>{"\r\n", "with CR LF line ends"},
                                 {"\n", "with LF line ends"},
                                 {"\r", "with CR line ends"}}) {
    const std::string variant = WithLineEnds(file, end);
    if (variant != file) check(variant, how);
  }
  return 0;
}
