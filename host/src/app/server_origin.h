// The API server origin: the build's default, or the ORVANE_SERVER override
// when it is an acceptable origin.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// An override is accepted when it is an https origin, or an http origin on a
// loopback host (127.0.0.0/8, localhost, [::1]): scheme, host and optional
// port, no path, query, user part or trailing "/". Anything else (empty,
// malformed) counts as unset.
std::optional<std::string> checkServerOverride(std::string_view value);

// The origin the app talks to: the accepted override, else the default.
std::string serverOrigin(const char* envValue);

// True when `origin` is an http(s) loopback origin.
bool isLoopbackOrigin(std::string_view origin);

}  // namespace orv
