// Password hashing (Argon2id through libsodium's crypto_pwhash_str).
#pragma once
#include <string>

namespace orv {

// Standard: 2 passes over 19 MiB, below libsodium's INTERACTIVE memory
// (64 MiB) so sign-ins stay quick on a small machine; Fast: the library's
// minimum, for test runs only.
enum class PasswordCost { Standard, Fast };

std::string hash_password(const std::string& password, PasswordCost cost);
bool verify_password(const std::string& stored_hash, const std::string& password);

}  // namespace orv
