#include "model/server_address.h"

namespace qz7rv {

std::string BracketedHost(std::string_view host) {
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (bracketed || host.find(':') == std::string_view::npos) return std::string(host);
  return "[" + std::string(host) + "]";
}

std::string HostPortText(std::string_view host, int port) { return BracketedHost(host) + ":" + std::to_string(port); }

}  // namespace qz7rv
