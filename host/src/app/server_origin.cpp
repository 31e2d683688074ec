/*
 * Decides which API server the app talks to by parsing an origin strictly and refusing what does
 * not fit. parseOrigin splits off scheme, host and port, and the override check and the loopback
 * check both build on it. serverOrigin falls back to the build's default when the override is null
 * or refused.
 */
#include "app/server_origin.h"

#include <cctype>

#include "app/identity.h"

namespace orv {
namespace {

bool isLoopbackHost(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // The prefix alone would also match a name such as "127.example.com", so the loop below insists
  // on four numeric parts.
  if (!host.starts_with("127.")) return false;
  // dotted quad within 127.0.0.0/8
  int parts = 0, digits = 0, value = 0;
  for (char c : host) {
    if (c == '.') {
      // Checks the part just finished; the last part has no dot after it and is checked in the
      // final return.
      if (digits == 0 || value > 255) return false;
      ++parts, digits = 0, value = 0;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      if (++digits > 3) return false;
      value = value * 10 + (c - '0');
    } else {
      return false;
    }
  }
  return parts == 3 && digits > 0 && value <= 255;
}

bool validHost(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  if (host == "[::1]") return true;
  for (char c : host) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.')) return false;
  }
  return host.front() != '.' && host.front() != '-' && host.back() != '.';
}

bool validPort(std::string_view port) {
  // Five digits reach 99999 at most, so the sum fits an int before the range check.
  if (port.empty() || port.size() > 5) return false;
  int v = 0;
  for (char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + (c - '0');
  }
  return v > 0 && v <= 65535;
}

// Both are views, and host points into the text given to parseOrigin, so that text must outlive
// this.
struct Parsed {
  std::string_view scheme, host;
};

std::optional<Parsed> parseOrigin(std::string_view v) {
  Parsed p;
  if (v.starts_with("https://")) p.scheme = "https";
  else if (v.starts_with("http://")) p.scheme = "http";
  else return std::nullopt;
  std::string_view rest = v.substr(p.scheme.size() + 3);
  std::string_view port;
  if (rest.starts_with("[")) {
    size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    p.host = rest.substr(0, close + 1);
    rest.remove_prefix(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return std::nullopt;
      port = rest.substr(1);
      if (!validPort(port)) return std::nullopt;
    }
  } else {
    size_t colon = rest.find(':');
    p.host = rest.substr(0, colon);
    if (colon != std::string_view::npos) {
      // A colon with nothing after it gives an empty port, which validPort refuses.
      port = rest.substr(colon + 1);
      if (!validPort(port)) return std::nullopt;
    }
  }
  if (!validHost(p.host)) return std::nullopt;
  return p;
}

}  // namespace

bool isLoopbackOrigin(std::string_view origin) {
  auto p = parseOrigin(origin);
  return p && isLoopbackHost(p->host);
}

std::optional<std::string> checkServerOverride(std::string_view value) {
  auto p = parseOrigin(value);
  if (!p) return std::nullopt;
  // Plain http is accepted only when the traffic stays on this machine.
  if (p->scheme == "http" && !isLoopbackHost(p->host)) return std::nullopt;
  return std::string(value);
}

std::string serverOrigin(const char* envValue) {
  if (envValue) {
    if (auto o = checkServerOverride(envValue)) return *o;
  }
  return identity::kDefaultApiOrigin;
}

}  // namespace orv
