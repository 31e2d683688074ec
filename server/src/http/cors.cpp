#include "http/cors.hpp"

#include <algorithm>
#include <cctype>

namespace orv::http {

namespace {
// "" or ":<digits>" after a loopback host.
bool port_suffix(std::string_view rest) {
  if (rest.empty()) return true;
  if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6) return false;
  return std::all_of(rest.begin() + 1, rest.end(), [](unsigned char c) { return std::isdigit(c); });
}
}  // namespace

bool allowed_origin(std::string_view origin) {
  if (origin == "orvane://app") return true;
  for (std::string_view host : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
    if (origin.substr(0, host.size()) == host && port_suffix(origin.substr(host.size()))) return true;
  }
  return false;
}

}  // namespace orv::http
