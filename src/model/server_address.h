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

}  // namespace qz7rv
