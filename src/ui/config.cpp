/*
 * Reads a key=value settings file into ConfigSettings. ReadConfigFile loads the whole file as
 * bytes and hands it to ParseConfig, which splits it into lines, skips blank, comment and key-less
 * lines, and matches keys after trimming spaces and upper-casing them. Server and port values are
 * upper-cased, but paths keep their case. A later line for a key overwrites the earlier one, and
 * unknown keys are ignored.
 */
#include "ui/config.h"

#include <fstream>
#include <iterator>

namespace qz7rv {

std::vector<std::string_view> SplitConfigLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(text.substr(start, i - start));
      // CR, LF and CRLF each end one line, so "a\r\nb" gives "a" and "b", while "a\n\nb" gives
      // "a", an empty line and "b".
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  // A last line without a break is kept; a trailing break adds no empty line.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Works byte by byte: ASCII letters and the listed accented lower-case bytes map to their
// upper-case bytes, and every other byte stays as it is.
std::string UpperCaseAnsi(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    const auto b = static_cast<unsigned char>(ch);
    unsigned char u = b;
    if (b >= 'a' && b <= 'z') {
      u = static_cast<unsigned char>(b - 0x20);
    } else if (b >= 0xE0 && b <= 0xFE && b != 0xF7) {  // à..þ except ÷
      u = static_cast<unsigned char>(b - 0x20);
    } else if (b == 0x9A || b == 0x9C || b == 0x9E) {  // š œ ž
      u = static_cast<unsigned char>(b - 0x10);
    } else if (b == 0xFF) {  // ÿ
      u = 0x9F;
    }
    ch = static_cast<char>(u);
  }
  return out;
}

std::optional<std::uint16_t> ParsePortNumber(std::string_view text) {
  // Signs, blanks and empty text are refused.
  if (text.empty()) return std::nullopt;
  // Leading zeros may make the text as long as they like; the value is what
  // has to fit, and it is checked after every digit so that it cannot wrap.
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  // "00080" gives 80; "65536" is refused at its last digit.
  return static_cast<std::uint16_t>(value);
}

namespace {

// Only spaces are trimmed, not tabs; an all-blank text gives an empty view.
std::string_view TrimBlanks(std::string_view s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

void WriteServerLabel(ConfigSettings& c) {
  // Rebuilt from whatever is set so far, so a server without a port gives "[HOST:]".
  c.ServerLabel = "[" + c.TcpServer.value_or("") + ":" + c.TcpPortText.value_or("") + "]";
}

}  // namespace

ConfigSettings ParseConfig(std::string_view text) {
  ConfigSettings c;
  for (std::string_view line : SplitConfigLines(text)) {
    // A comment needs '#' as its very first character; it is checked before trimming.
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // The split is at the first '=', so a value may itself hold '='.
    const std::string key = UpperCaseAnsi(TrimBlanks(line.substr(0, eq)));
    const std::string_view value = TrimBlanks(line.substr(eq + 1));
    if (key == "IMAGE_PATH") {
      c.ImageDirectory = std::string(value);  // file names are case-sensitive here
    } else if (key == "SCREENSHOT") {
      c.ScreenshotButton = UpperCaseAnsi(value) == "YES";
    } else if (key == "TCP_SERVER") {
      c.TcpServer = UpperCaseAnsi(value);
      WriteServerLabel(c);
    } else if (key == "TCP_PORT") {
      c.TcpPortText = UpperCaseAnsi(value);
      WriteServerLabel(c);
      // A port that does not parse leaves TcpPort as it was, while TcpPortText still changes.
      if (const auto port = ParsePortNumber(*c.TcpPortText)) c.TcpPort = port;
    } else if (key == "CAPTURE_PATH") {
      c.CaptureDirectory = std::string(value);  // like IMAGE_PATH: file names are case-sensitive
    } else if (key == "CAPTURE") {
      // Any value but "NO" (in any case), the empty one included, switches capture on.
      c.Capture = UpperCaseAnsi(value) != "NO";
    } else if (key == "TCP_RECONNECT") {
      c.TcpReconnect = UpperCaseAnsi(value) != "NO";
    }
  }
  return c;
}

ConfigSettings ReadConfigFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened or read gives the default settings.
  if (!in) return {};
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return {};
  return ParseConfig(text);
}

}  // namespace qz7rv
