#include "config/config.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <cerrno>

#include "model/server_address.h"
#include "files/input_file.h"

namespace qz7rv {

std::vector<std::string_view> SplitConfigLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(text.substr(start, i - start));
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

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
  if (text.empty()) return std::nullopt;
  // Leading zeros may make the text as long as they like; the value is what
  // has to fit, and it is checked after every digit so that it cannot wrap.
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::optional<double> ParseDegrees(std::string_view text, double limit) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  double value = 0;
  bool fraction = false;  // after the point
  double scale = 1;       // of the last fraction digit: 0.1, 0.01, ... and 0 past the smallest double
  int digits = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !fraction) {
      fraction = true;
    } else if (c >= '0' && c <= '9') {
      ++digits;
      if (!fraction) {
        value = value * 10 + (c - '0');
        if (value > limit) return std::nullopt;
      } else {
        scale /= 10;
        value += (c - '0') * scale;
      }
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || value > limit) return std::nullopt;
  return negative ? -value : value;
}

namespace {

// Blanks and tabs around keys and values are no part of them.
std::string_view TrimBlanks(std::string_view s) {
  constexpr std::string_view kBlanks = " \t";
  const std::size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

// The UTF-8 byte-order mark some editors put at the start of a file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

void WriteServerLabel(ConfigSettings& c) {
  c.ServerLabel = "[" + BracketedHost(c.TcpServer.value_or("")) + ":" + c.TcpPortText.value_or("") + "]";
}

// Collects the problems of one reading, each once and at most
// kConfigProblemLimit of them.
class ProblemList {
 public:
  explicit ProblemList(std::vector<std::string>& problems) : problems_(problems) {}
  void Add(std::string problem) {
    if (std::find(problems_.begin(), problems_.end(), problem) != problems_.end()) return;
    if (problems_.size() < kConfigProblemLimit) {
      problems_.push_back(std::move(problem));
    } else if (!more_) {
      problems_.push_back(std::string(kConfigFileName) + ": more problems not listed");
      more_ = true;
    }
  }

 private:
  std::vector<std::string>& problems_;
  bool more_ = false;
};

std::string Named(std::string_view what) { return std::string(kConfigFileName) + ": " + std::string(what); }

}  // namespace

ConfigSettings ParseConfig(std::string_view text) {
  ConfigSettings c;
  ProblemList problems(c.Problems);
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  for (std::string_view line : SplitConfigLines(text)) {
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      problems.Add(Named(std::string(TrimBlanks(line)) + " is not KEY=VALUE"));
      continue;
    }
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
      if (const auto port = ParsePortNumber(*c.TcpPortText); port && *port != 0) c.TcpPort = port;
    } else if (key == "CAPTURE_PATH") {
      // Like IMAGE_PATH: file names are case-sensitive. A relative place
      // would put captures wherever the program happens to run; "~/" is the
      // home directory (the capture writer expands it).
      if (value.empty() || value.front() == '/' || value == "~" || value.substr(0, 2) == "~/") {
        c.CaptureDirectory = std::string(value);
      } else {
        // Refused as a whole line: an earlier CAPTURE_PATH stays.
        problems.Add(Named("CAPTURE_PATH=" + std::string(value) + " is not an absolute path"));
      }
    } else if (key == "CAPTURE") {
      c.Capture = UpperCaseAnsi(value) != "NO";
    } else if (key == "TCP_RECONNECT") {
      c.TcpReconnect = UpperCaseAnsi(value) != "NO";
    } else if (key == "SIDS_URL") {
      // Addresses are case-sensitive after the host: taken as written.
      c.SidsUrls.clear();
      for (std::size_t at = value.find_first_not_of(" \t"); at != std::string_view::npos;) {
        const std::size_t end = std::min(value.find_first_of(" \t", at), value.size());
        c.SidsUrls.emplace_back(value.substr(at, end - at));
        at = value.find_first_not_of(" \t", end);
      }
    } else if (key == "NORAD_ID") {
      c.NoradId = UpperCaseAnsi(value);
    } else if (key == "CALLSIGN") {
      c.Callsign = UpperCaseAnsi(value);
    } else if (key == "LATITUDE" || key == "LONGITUDE") {
      const bool latitude = key == "LATITUDE";
      const auto degrees = ParseDegrees(value, latitude ? 90 : 180);
      if (!degrees) problems.Add(Named(key + "=" + std::string(value) + " is not decimal degrees from " +
                                       (latitude ? "-90 to 90" : "-180 to 180")));
      (latitude ? c.Latitude : c.Longitude) = degrees;
    } else if (key == "SUBMIT") {
      c.Submit = UpperCaseAnsi(value) != "NO";
    } else if (key == "STATUS_LISTEN") {
      c.StatusListen = std::string(value);
    } else {
      problems.Add(Named(key + "=" + std::string(value) + " is not a setting"));
    }
  }
  // The values that count are the last ones given.
  if (c.TcpPortText) {
    const auto port = ParsePortNumber(*c.TcpPortText);
    if (!port) {
      problems.Add(Named("TCP_PORT=" + *c.TcpPortText + " is not a port"));
    } else if (*port == 0) {
      problems.Add(Named("TCP_PORT=" + *c.TcpPortText + " is not a port (0 names none)"));
    }
  }
  if (c.StatusListen && !c.StatusListen->empty()) {
    std::string host;
    int port = 0;
    if (!ParseListenAddress(*c.StatusListen, host, port))
      problems.Add(Named("STATUS_LISTEN=" + *c.StatusListen + " is not HOST:PORT or PORT: no status page"));
  }
  if (c.TcpServer && c.TcpServer->empty()) problems.Add(Named("TCP_SERVER= names no server"));
  if (c.NoradId && (c.NoradId->empty() || c.NoradId->find_first_not_of("0123456789") != std::string::npos))
    problems.Add(Named("NORAD_ID=" + *c.NoradId + " is not a number"));
  return c;
}

ConfigSettings ReadConfigFile(const std::string& path) {
  // conf.ini is optional: without one every default holds.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return {};

  std::string problem;
  const FileDescriptor file = OpenInputFile(path, problem);
  if (!file.valid()) {
    ConfigSettings none;
    none.Problems.push_back(problem);
    return none;
  }
  // One byte more than the limit tells whether there is more.
  std::string text(kConfigReadLimit + 1, '\0');
  std::size_t size = 0;
  while (size < text.size()) {
    const ssize_t n = ReadSome(file.get(), text.data() + size, text.size() - size);
    if (n < 0) {
      ConfigSettings none;
      none.Problems.push_back(CannotReadMessage(path, errno));
      return none;
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  const bool cut = size > kConfigReadLimit;
  text.resize(std::min(size, kConfigReadLimit));
  if (cut) {
    // A line cut short by the limit is not read at all.
    const std::size_t end = text.find_last_of("\r\n");
    text.resize(end == std::string::npos ? 0 : end + 1);
  }
  ConfigSettings settings = ParseConfig(text);
  if (cut) settings.Problems.insert(settings.Problems.begin(), path + ": only its first 64 KiB are read");
  return settings;
}

std::string NamedAfterConfigFile(const std::string& problem, const std::string& path) {
  const std::string prefix = std::string(kConfigFileName) + ": ";
  if (!problem.starts_with(prefix)) return problem;
  return path + problem.substr(std::strlen(kConfigFileName));
}

}  // namespace qz7rv
