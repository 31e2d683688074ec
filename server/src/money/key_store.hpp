// Platform provider keys at rest: each key is sealed (XSalsa20-Poly1305 with a
// random nonce) under a 32-byte secret kept in a file of mode 0600 in the data
// folder, and stored beside its masked text, so answers never need to open it.
#pragma once
#include <optional>
#include <string>

#include "db/sqlite.hpp"

namespace orv::money {

// Seals `key` and stores it, with its masked text, for the provider.
void store_key(db::Connection& db, const std::string& data_dir, const std::string& provider, const std::string& key,
               const std::string& updated);

// The provider's key in clear, for the provider call itself; nothing when none
// is stored or the stored text does not open under this data folder's secret.
std::optional<std::string> open_key(db::Connection& db, const std::string& data_dir, const std::string& provider);

}  // namespace orv::money
