/*
 * Formats and parses the HOST:PORT text that names a server. BracketedHost puts an IPv6 host in
 * brackets so that the last colon of HostPortText's output always comes before the port.
 * ParseHostPort removes those brackets again, and ParseListenAddress also accepts a port on its
 * own.
 */
#include "model/server_address.h"

namespace qz7rv {

std::string BracketedHost(std::string_view host) {
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (bracketed || host.find(':') == std::string_view::npos) return std::string(host);
  return "[" + std::string(host) + "]";
}

std::string HostPortText(std::string_view host, int port) { return BracketedHost(host) + ":" + std::to_string(port); }

namespace {

// A port from 1 to 65535 in decimal digits alone.
bool ParsePort(std::string_view number, int& port) {
  // With at most five digits the value stays below 100000 and cannot overflow. Leading zeros are
  // accepted ("08001" gives 8001), while "0" and "70000" fail the range check.
  if (number.empty() || number.size() > 5) return false;
  int value = 0;
  for (const char c : number) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  port = value;
  return true;
}

}  // namespace

bool ParseHostPort(std::string_view text, std::string& host, int& port) {
  // The last colon starts the port, so "[::1]:8001" splits after "]". A text that begins with a
  // colon has no host and is refused.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view name = text.substr(0, colon);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  } else if (name.find(':') != std::string_view::npos) {
    return false;  // an IPv6 address needs its brackets
  }
  int value = 0;
  // A host that is empty or all blanks, as in "[]:80" or " :80", is refused.
  if (!ParsePort(text.substr(colon + 1), value) || name.find_first_not_of(' ') == std::string_view::npos) return false;
  host = std::string(name);
  port = value;
  return true;
}

bool ParseListenAddress(std::string_view text, std::string& host, int& port) {
  if (text.find(':') == std::string_view::npos) {
    int value = 0;
    if (!ParsePort(text, value)) return false;
    host = "127.0.0.1";
    port = value;
    return true;
  }
  return ParseHostPort(text, host, port);
}

}  // namespace qz7rv
