#pragma once

#include <string>
#include <string_view>

namespace qz7rv {

// A host as it stands before ":PORT": an IPv6 address (a host holding a
// ":") in brackets, so that its last group cannot be taken for the port;
// any other host, and one already in brackets, as it is.
std::string BracketedHost(std::string_view host);

// "HOST:PORT" as the user reads and writes a server: "127.0.0.1:8001", "[::1]:8001".
std::string HostPortText(std::string_view host, int port);

// "HOST:PORT" (an IPv6 address in brackets: "[::1]:8001") into host and a
// port from 1 to 65535; false when the text is not of that form.
bool ParseHostPort(std::string_view text, std::string& host, int& port);

// Where a local server listens: "HOST:PORT" as above, or a port alone, which
// is the loopback address 127.0.0.1. False when the text is neither.
bool ParseListenAddress(std::string_view text, std::string& host, int& port);

}  // namespace qz7rv
