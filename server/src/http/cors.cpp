/*
 * Decides which Origin and Host headers are accepted. Origins are matched against a fixed set;
 * hosts are matched against the list host_names builds, which allowed_host searches after cutting
 * off the port. Both sides of the host comparison are lower-cased and keep IPv6 brackets, so a
 * change to one form needs the same change in the other.
 */
#include "http/cors.hpp"

#include <algorithm>
#include <cctype>

namespace orv::http {

namespace {
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// "" or ":<digits>" after a host.
bool port_suffix(std::string_view rest) {
  if (rest.empty()) return true;
  // A colon and one to five digits: ":8080" passes, ":" and ":123456" do not.
  return rest.front() == ':' && rest.size() >= 2 && rest.size() <= 6 && all_digits(rest.substr(1));
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_loopback_or_any(const std::string& host) {
  return host == "localhost" || host == "::1" || host == "[::1]" || host.rfind("127.", 0) == 0 || host == "0.0.0.0" ||
         host == "::" || host == "[::]";
}
}  // namespace

bool allowed_origin(std::string_view origin) {
  if (origin == "orvane://app") return true;
  for (std::string_view host : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
    // What follows the host must be nothing or a port, so a longer name that merely starts with
    // localhost is refused.
    if (origin.substr(0, host.size()) == host && port_suffix(origin.substr(host.size()))) return true;
  }
  return false;
}

std::vector<std::string> host_names(const std::string& bind_host, const std::vector<std::string>& extra) {
  std::vector<std::string> names;
  if (is_loopback_or_any(bind_host)) {
    names = {"127.0.0.1", "localhost", "[::1]"};
    if (bind_host.rfind("127.", 0) == 0) names.push_back(bind_host);
  } else if (bind_host.find(':') != std::string::npos && bind_host.front() != '[') {
    // A bare IPv6 address gets brackets here because allowed_host compares the bracketed form.
    names.push_back("[" + lower(bind_host) + "]");
  } else {
    names.push_back(lower(bind_host));
  }
  for (const auto& n : extra) names.push_back(lower(n));
  return names;
}

bool allowed_host(std::string_view host_header, const std::vector<std::string>& names) {
  std::string_view name = host_header;
  if (!name.empty() && name.front() == '[') {
    auto close = name.find(']');
    if (close == std::string_view::npos || !port_suffix(name.substr(close + 1))) return false;
    name = name.substr(0, close + 1);
  } else if (auto colon = name.find(':'); colon != std::string_view::npos) {
    if (!port_suffix(name.substr(colon))) return false;
    name = name.substr(0, colon);
  }
  // A header holding just a port, such as ":8080", leaves no name and is refused.
  if (name.empty()) return false;
  std::string wanted = lower(name);
  return std::find(names.begin(), names.end(), wanted) != names.end();
}

}  // namespace orv::http
