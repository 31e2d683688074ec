// Random texts from libsodium's generator: record ids, session tokens and
// generated passwords.
#pragma once
#include <string>

namespace orv {

// 16 lowercase hex digits; never holds ":" (the interface builds ids such as
// "job:<id>:<n>" from them).
std::string new_id();

// 32 random bytes as URL-safe base64 without padding (safe in a `t=` query).
std::string new_token();

// Hex of a keyed-free BLAKE2b digest: how tokens are stored.
std::string token_digest(const std::string& token);

// A password of `length` characters from an alphabet without look-alikes.
std::string new_password(size_t length = 14);

}  // namespace orv
