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

// A hash of a random password at `cost`, made once: checking a sign-in that
// names no account against it takes as long as checking a real one.
const std::string& dummy_hash(PasswordCost cost);

// One of the two hashing slots (each hash holds its memory for its whole
// run). A thread holding a slot hashes without taking another, so a request
// can take its slot up front, before any other resource.
class HashingSlot {
 public:
  HashingSlot();
  ~HashingSlot();
  HashingSlot(const HashingSlot&) = delete;
  HashingSlot& operator=(const HashingSlot&) = delete;

 private:
  bool taken_ = false;
};

}  // namespace orv
