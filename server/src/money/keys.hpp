// Platform provider keys as answers show them: never the key itself.
#pragma once
#include <string>

#include "db/sqlite.hpp"
#include "http/json.hpp"

namespace orv::money {

inline constexpr const char* kProviders[] = {"gemini", "openai", "seedance"};

// First 4 characters, "••••", last 4; "••••" alone for keys shorter than 9.
std::string mask_key(const std::string& key);

// {gemini|openai|seedance: {connected, masked}}; `masked` stays empty unless
// `show_masked` (managers and the platform owner).
Json keys_json(db::Connection& db, bool show_masked);

}  // namespace orv::money
