// Cross-origin rules: the app's own origin and loopback http origins (any
// port) may call the service with the authorization and content-type headers.
#pragma once
#include <string_view>

namespace orv::http {

bool allowed_origin(std::string_view origin);

inline constexpr const char* kAllowedMethods = "GET, POST, PUT, PATCH, DELETE, OPTIONS";
inline constexpr const char* kAllowedHeaders = "authorization, content-type";

}  // namespace orv::http
