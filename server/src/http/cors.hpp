// Cross-origin rules: the app's own origin and loopback http origins (any
// port) may call the service with the authorization and content-type headers.
// A request naming any other origin, or addressed to a host name the service
// does not answer to, is refused, so a web page in the user's browser cannot
// reach the service through a look-alike origin or a rebound DNS name.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace orv::http {

bool allowed_origin(std::string_view origin);

// The host names a Host header may carry (the port is not compared): the
// loopback names when `bind_host` is a loopback or wildcard address, the bound
// address itself otherwise, plus every name in `extra`.
std::vector<std::string> host_names(const std::string& bind_host, const std::vector<std::string>& extra);
// `host_header` ("name", "name:port", "[v6]" or "[v6]:port") names one of `names`.
bool allowed_host(std::string_view host_header, const std::vector<std::string>& names);

inline constexpr const char* kAllowedMethods = "GET, POST, PUT, PATCH, DELETE, OPTIONS";
inline constexpr const char* kAllowedHeaders = "authorization, content-type";

}  // namespace orv::http
