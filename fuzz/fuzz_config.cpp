// The conf.ini parser.
//
// Input: one mode byte, then the file's text.
//   mode bits 0-7  seed for the line ends chosen when the text is rewritten
//                  and for the point where it is cut in two
//
// Properties checked for every input:
// - ParseConfig gives what a reference reading the documented rules gives:
//   lines end at CR LF, CR or LF; empty lines and lines whose very first
//   character is "#" are skipped, as are lines without "="; a UTF-8
//   byte-order mark at the start is passed over; key before and value after
//   the first "=", blanks and tabs around both removed; keys compared without
//   regard to case; IMAGE_PATH keeps its letter case, the other values are
//   upper-cased (CAPTURE_PATH keeps its case as well, and is taken only when
//   empty, absolute or beginning with "~/"); SCREENSHOT shows the button for
//   YES only; CAPTURE and TCP_RECONNECT are off for NO only; TCP_PORT sets the
//   port only when it is a number from 1 to 65535 but shows in the server
//   label all the same; the label is "[HOST:PORT]" from the texts met so far,
//   a HOST with a ":" (an IPv6 address) in brackets of its own; SIDS_URL
//   keeps its case and is cut at blanks and tabs (an empty one clears the
//   list); NORAD_ID and CALLSIGN are upper-cased; LATITUDE and LONGITUDE are
//   decimal degrees (a sign, digits with at most one ".") no further than 90
//   or 180 from 0, read as strtod reads them, and a refused one unsets the
//   key; SUBMIT is off for NO only; STATUS_LISTEN
//   is taken as written, whatever it holds;
// - the same lines with LF, CR, CR LF or a mixture of line ends give the same
//   settings;
// - later lines win: the settings of A followed by B are B's wherever B sets
//   something and A's elsewhere, and the label joins the two (SIDS_URL,
//   LATITUDE and LONGITUDE are left out: a line of B can unset them);
// - UpperCaseAnsi keeps the length, maps a-z to A-Z and is idempotent;
// - ReadConfigFile of the bytes gives the same settings as ParseConfig of
//   its first kConfigReadLimit bytes up to their last line end.

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "fuzz_support.h"
#include "config/config.h"

namespace qz7rv::fuzz {
namespace {

std::vector<std::string_view> ReferenceLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::string_view::size_type start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Windows-1252 upper case: a-z, the accented small letters, and the four
// small letters whose capitals sit in 0x80-0x9F.
char ReferenceUpper(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char>(c - 32);
  switch (c) {
    case 0x9A: return static_cast<char>(0x8A);  // š Š
    case 0x9C: return static_cast<char>(0x8C);  // œ Œ
    case 0x9E: return static_cast<char>(0x8E);  // ž Ž
    case 0xFF: return static_cast<char>(0x9F);  // ÿ Ÿ
    default: return ch;
  }
}

std::string Upper(std::string_view s) {
  std::string out;
  for (char c : s) out.push_back(ReferenceUpper(c));
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view WithoutByteOrderMark(std::string_view text) {
  return text.substr(0, 3) == kByteOrderMark ? text.substr(3) : text;
}

std::optional<std::uint16_t> ReferencePort(std::string_view s) {
  if (s.empty()) return std::nullopt;
  long value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// "[HOST:PORT]" as the server label shows it; "[[::1]:8001]" for an IPv6 HOST.
std::string ReferenceLabel(const std::optional<std::string>& server, const std::optional<std::string>& portText) {
  std::string host = server.value_or("");
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (!bracketed && host.find(':') != std::string::npos) host = "[" + host + "]";
  return "[" + host + ":" + portText.value_or("") + "]";
}

std::optional<double> ReferenceDegrees(std::string_view s, double limit) {
  std::string_view digits = s;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  int points = 0;
  bool any = false;
  for (char c : digits) {
    if (c == '.') {
      ++points;
    } else if (c >= '0' && c <= '9') {
      any = true;
    } else {
      return std::nullopt;
    }
  }
  if (!any || points > 1) return std::nullopt;
  const double value = std::strtod(std::string(s).c_str(), nullptr);
  if (std::fabs(value) > limit) return std::nullopt;
  return value;
}

ConfigSettings ReferenceParse(std::string_view text) {
  ConfigSettings c;
  for (std::string_view line : ReferenceLines(WithoutByteOrderMark(text))) {
    if (line.empty() || line[0] == '#') continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string key = Upper(Trim(line.substr(0, eq)));
    const std::string_view value = Trim(line.substr(eq + 1));
    if (key == "IMAGE_PATH") {
      c.ImageDirectory = std::string(value);
    } else if (key == "SCREENSHOT") {
      c.ScreenshotButton = Upper(value) == "YES";
    } else if (key == "CAPTURE_PATH") {
      if (value.empty() || value[0] == '/' || value == "~" || value.substr(0, 2) == "~/") {
        c.CaptureDirectory = std::string(value);
      }
    } else if (key == "CAPTURE") {
      c.Capture = Upper(value) != "NO";
    } else if (key == "TCP_RECONNECT") {
      c.TcpReconnect = Upper(value) != "NO";
    } else if (key == "STATUS_LISTEN") {
      c.StatusListen = std::string(value);
    } else if (key == "TCP_SERVER" || key == "TCP_PORT") {
      if (key == "TCP_SERVER") {
        c.TcpServer = Upper(value);
      } else {
        c.TcpPortText = Upper(value);
        if (auto port = ReferencePort(*c.TcpPortText); port && *port != 0) c.TcpPort = port;
      }
      c.ServerLabel = ReferenceLabel(c.TcpServer, c.TcpPortText);
    } else if (key == "SIDS_URL") {
      c.SidsUrls.clear();
      std::string url;
      for (char ch : value) {
        if (!IsBlank(ch)) {
          url.push_back(ch);
        } else if (!url.empty()) {
          c.SidsUrls.push_back(std::move(url));
          url.clear();
        }
      }
      if (!url.empty()) c.SidsUrls.push_back(std::move(url));
    } else if (key == "NORAD_ID") {
      c.NoradId = Upper(value);
    } else if (key == "CALLSIGN") {
      c.Callsign = Upper(value);
    } else if (key == "LATITUDE") {
      c.Latitude = ReferenceDegrees(value, 90);
    } else if (key == "LONGITUDE") {
      c.Longitude = ReferenceDegrees(value, 180);
    } else if (key == "SUBMIT") {
      c.Submit = Upper(value) != "NO";
    }
  }
  return c;
}

template <typename T>
std::string ShowOpt(const std::optional<T>& v) {
  if (!v) return "unset";
  if constexpr (std::is_same_v<T, std::string>) {
    return Show(*v);
  } else {
    return std::to_string(*v);
  }
}

std::string Describe(const ConfigSettings& c) {
  std::string urls;
  for (const std::string& url : c.SidsUrls) urls += " " + Show(url);
  return "image " + ShowOpt(c.ImageDirectory) + " screenshot " + ShowOpt(c.ScreenshotButton) + " server " +
         ShowOpt(c.TcpServer) + " port text " + ShowOpt(c.TcpPortText) + " port " + ShowOpt(c.TcpPort) +
         " label " + ShowOpt(c.ServerLabel) + " capture path " + ShowOpt(c.CaptureDirectory) + " capture " +
         ShowOpt(c.Capture) + " reconnect " + ShowOpt(c.TcpReconnect) + " urls [" + urls + " ] norad " +
         ShowOpt(c.NoradId) + " callsign " + ShowOpt(c.Callsign) + " latitude " + ShowOpt(c.Latitude) +
         " longitude " + ShowOpt(c.Longitude) + " submit " + ShowOpt(c.Submit) + " status " + ShowOpt(c.StatusListen);
}

// Degrees read digit by digit and by strtod differ in the last bits; right at
// the limit, those bits decide whether the value is taken.
bool SameDegrees(const std::optional<double>& a, const std::optional<double>& b, double limit) {
  if (a && b) return std::fabs(*a - *b) <= 1e-9;
  if (!a && !b) return true;
  return std::fabs(std::fabs(a ? *a : *b) - limit) <= 1e-9;
}

bool Same(const ConfigSettings& a, const ConfigSettings& b) {
  return a.ImageDirectory == b.ImageDirectory && a.ScreenshotButton == b.ScreenshotButton &&
         a.TcpServer == b.TcpServer && a.TcpPortText == b.TcpPortText && a.TcpPort == b.TcpPort &&
         a.ServerLabel == b.ServerLabel && a.CaptureDirectory == b.CaptureDirectory && a.Capture == b.Capture &&
         a.TcpReconnect == b.TcpReconnect && a.SidsUrls == b.SidsUrls && a.NoradId == b.NoradId &&
         a.Callsign == b.Callsign && SameDegrees(a.Latitude, b.Latitude, 90) &&
         SameDegrees(a.Longitude, b.Longitude, 180) && a.Submit == b.Submit &&
         a.StatusListen == b.StatusListen;
}

void CheckSame(const ConfigSettings& want, const ConfigSettings& got, const std::string& how) {
  FUZZ_CHECK(Same(want, got), how + "\nexpected " + Describe(want) + "\ngot      " + Describe(got));
}

template <typename T>
std::optional<T> Later(const std::optional<T>& a, const std::optional<T>& b) {
  return b ? b : a;
}

std::vector<Bytes> Seeds() {
  SeedList out;
  auto add = [&](std::uint8_t mode, std::string_view text) { out.Add({mode}, text); };
  add(0, "# comment\r\n\r\nimage_path = /home/Shots/\r\nScreenshot=no\r\nTCP_SERVER = relay\r\nTCP_PORT = 100\r\n");
  add(1, " # note=1\nTCP_SERVER\nTCP_PORT=ABC\nIMAGE_PATH=\nSCREENSHOT=yes\nIMAGE_PATH=a=b\n");
  add(2, "tcp_port=65536\rtcp_port=65535\rtcp_port=0\rtcp_server=h\xe9te\xff\r#IMAGE_PATH=x");
  add(3, "SCREENSHOT = YES \n\tSCREENSHOT=NO\nTCP_PORT= 8001\r\n\n\rIMAGE_PATH=/tmp/\xe4");
  add(4, "Capture_Path = /srv/Pass Files \nCAPTURE=no\ncapture=off\nTCP_RECONNECT = No\r\n");
  add(5, "\xEF\xBB\xBFTCP_PORT=\t8001\t\nCAPTURE_PATH=caps\nCAPTURE_PATH\t= ~/caps\nTCP_PORT=0\n");
  add(6, "SIDS_URL = https://a.example/Api \thttp://b.example/x\nnorad_id=99999\ncallsign=dl1abc\n"
         "LATITUDE=48.1374\nLONGITUDE=-11.5755\nSUBMIT=no\n");
  add(7, "LATITUDE=+90\nLATITUDE=90.1\nLONGITUDE=-180.\nLONGITUDE=.5\nLONGITUDE=1.2.3\nSIDS_URL=\nSUBMIT=yes\n");
  add(8, "status_listen = 9100\nSTATUS_LISTEN=[::1]:9100\nStatus_Listen= Host:x \n");
  return out.Take();
}

}  // namespace
}  // namespace qz7rv::fuzz

using namespace qz7rv;
using namespace qz7rv::fuzz;

QZ7RV_FUZZ_INITIALIZE_WITH_SEEDS(Seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  Rng rng(data[0]);
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  const ConfigSettings got = ParseConfig(text);
  CheckSame(ReferenceParse(text), got, "reference of " + Show(text));

  // The same lines under other line ends.
  const auto lines = ReferenceLines(text);
  static constexpr std::string_view kEnds[] = {"\n", "\r", "\r\n"};
  for (int variant = 0; variant < 4; ++variant) {
    std::string rewritten;
    for (std::string_view line : lines) {
      rewritten += line;
      rewritten += kEnds[variant < 3 ? variant : rng.Below(3)];
    }
    CheckSame(got, ParseConfig(rewritten), "line ends " + std::to_string(variant) + ": " + Show(rewritten));
  }

  // Later lines win.
  const std::size_t cut = rng.Below(text.size() + 1);
  const std::string_view a = text.substr(0, cut);
  const std::string_view b = text.substr(cut);
  const ConfigSettings first = ParseConfig(a);
  const ConfigSettings second = ParseConfig(b);
  // A byte-order mark counts only at the very start of a file.
  const ConfigSettings joined = ParseConfig(std::string(a) + "\n" + std::string(WithoutByteOrderMark(b)));
  ConfigSettings want;
  want.ImageDirectory = Later(first.ImageDirectory, second.ImageDirectory);
  want.ScreenshotButton = Later(first.ScreenshotButton, second.ScreenshotButton);
  want.TcpServer = Later(first.TcpServer, second.TcpServer);
  want.TcpPortText = Later(first.TcpPortText, second.TcpPortText);
  want.TcpPort = Later(first.TcpPort, second.TcpPort);
  want.CaptureDirectory = Later(first.CaptureDirectory, second.CaptureDirectory);
  want.Capture = Later(first.Capture, second.Capture);
  want.TcpReconnect = Later(first.TcpReconnect, second.TcpReconnect);
  want.StatusListen = Later(first.StatusListen, second.StatusListen);
  want.ServerLabel = second.ServerLabel ? ReferenceLabel(want.TcpServer, want.TcpPortText) : first.ServerLabel;
  want.NoradId = Later(first.NoradId, second.NoradId);
  want.Callsign = Later(first.Callsign, second.Callsign);
  want.Submit = Later(first.Submit, second.Submit);
  want.SidsUrls = joined.SidsUrls;
  want.Latitude = joined.Latitude;
  want.Longitude = joined.Longitude;
  CheckSame(want, joined, "cut at " + std::to_string(cut) + " of " + Show(text));

  // Upper case of the whole text.
  const std::string upper = UpperCaseAnsi(text);
  FUZZ_CHECK(upper.size() == text.size() && UpperCaseAnsi(upper) == upper && upper == Upper(text), Show(text));

  // The file reader: the same settings, of at most the first
  // kConfigReadLimit bytes up to the last line end among them.
  static MemoryFile file;
  ConfigSettings read = got;
  if (text.size() > kConfigReadLimit) {
    const std::string_view head = text.substr(0, kConfigReadLimit);
    const std::size_t end = head.find_last_of("\r\n");
    read = ParseConfig(head.substr(0, end == std::string_view::npos ? 0 : end + 1));
  }
  CheckSame(read, ReadConfigFile(file.Write(std::span(data + 1, size - 1))), "read from a file");
  return 0;
}
