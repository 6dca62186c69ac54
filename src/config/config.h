#pragma once

// The start-up settings file conf.ini, read without Qt so that it can be
// tested and fuzzed on its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/station_places.h"  // kConfigFileName

namespace qz7rv {

// Of a longer conf.ini only this much is read, up to its last line end.
inline constexpr std::size_t kConfigReadLimit = 64 * 1024;
// At most this many problems are listed; one more line says that there are more.
inline constexpr std::size_t kConfigProblemLimit = 10;

// What conf.ini sets. A member without a value was not met in the file and
// leaves the program's default. Texts are the file's bytes (one byte per
// character); every value but IMAGE_PATH's comes upper-cased and trimmed.
struct ConfigSettings {
  std::optional<std::string> ImageDirectory;  // IMAGE_PATH, letter case kept, taken as written
  std::optional<bool> ScreenshotButton;       // SCREENSHOT: shown for YES, hidden otherwise
  std::optional<std::string> TcpServer;       // TCP_SERVER
  std::optional<std::string> TcpPortText;     // TCP_PORT as written, even when no port number
  std::optional<std::uint16_t> TcpPort;       // the last TCP_PORT that was a port number other than 0
  // "[HOST:PORT]" from the texts met so far, rewritten after every TCP_SERVER
  // and TCP_PORT line; unset when neither key was met.
  std::optional<std::string> ServerLabel;
  // CAPTURE_PATH, letter case kept, taken as written when it is absolute or
  // begins with "~/" (the home directory); a relative one is refused.
  std::optional<std::string> CaptureDirectory;
  std::optional<bool> Capture;                  // CAPTURE: capture files written unless NO
  std::optional<bool> TcpReconnect;             // TCP_RECONNECT: a new attempt every 5 s unless NO
  // Sharing the frames captured with telemetry servers (SiDS).
  std::vector<std::string> SidsUrls;       // SIDS_URL: the addresses separated by blanks, taken as written
  std::optional<std::string> NoradId;      // NORAD_ID: decimal digits
  std::optional<std::string> Callsign;     // CALLSIGN: the station's
  std::optional<double> Latitude;          // LATITUDE: decimal degrees, north positive
  std::optional<double> Longitude;         // LONGITUDE: decimal degrees, east positive
  std::optional<bool> Submit;              // SUBMIT: frames are submitted unless NO
  // STATUS_LISTEN: where the recorder serves its status page, "HOST:PORT"
  // or a port alone (127.0.0.1), taken as written; empty for none.
  std::optional<std::string> StatusListen;
  // What the program cannot use, one line each, for the user to see at
  // start-up: a value that is unusable where it counts (the last TCP_PORT is
  // not a port, the last TCP_SERVER is empty), a line that sets nothing (an
  // unknown key, no "="), and a file that could not be read whole. Empty when
  // all is well; a missing conf.ini is no problem.
  std::vector<std::string> Problems;
};

// Cuts a text into lines: CR LF, CR alone and LF alone each end a line. A
// final line end does not open one more (empty) line.
std::vector<std::string_view> SplitConfigLines(std::string_view text);

// Upper case of one Windows-1252 byte text.
std::string UpperCaseAnsi(std::string_view text);

// A TCP_PORT value that is a port number: decimal digits only, 0 to 65535.
std::optional<std::uint16_t> ParsePortNumber(std::string_view text);

// Decimal degrees as conf.ini gives LATITUDE and LONGITUDE ("-12.25", "7"):
// an optional sign, digits with at most one ".", and no more than `limit`
// either way.
std::optional<double> ParseDegrees(std::string_view text, double limit);

// Applies the lines of a conf.ini text one after the other, later lines
// winning. A line that is empty or begins with "#" (in its very first
// character) is skipped, as is a line without "="; the key is the text before
// the first "=" and the value the text after it, both without surrounding
// blanks; keys compare without regard to case; unknown keys change nothing.
// Problems are named "conf.ini: ...", e.g. "conf.ini: TCP_PORT=99999 is not
// a port".
ConfigSettings ParseConfig(std::string_view text);

// Reads and parses a conf.ini file: only a regular file (a FIFO or a device
// is refused at once, never waited on), and at most its first
// kConfigReadLimit bytes. A missing file gives the empty settings (every
// default kept); a file that cannot be read gives them with the problem
// "<path>: not a regular file", "<path>: cannot be opened (<reason>)" and the
// like.
ConfigSettings ReadConfigFile(const std::string& path);

// A problem of ParseConfig ("conf.ini: ...") named after the file it is in
// ("/home/me/.config/qz7rv-decoder/conf.ini: ..."); any other text as it is.
std::string NamedAfterConfigFile(const std::string& problem, const std::string& path);

}  // namespace qz7rv
