#include "auth/passwords.hpp"

#include <sodium.h>

#include <semaphore>
#include <stdexcept>

namespace orv {

namespace {
// Each hash holds its memory for its whole run; two at a time bounds that.
std::counting_semaphore<2> g_hashing{2};

struct Slot {
  Slot() { g_hashing.acquire(); }
  ~Slot() { g_hashing.release(); }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
};
}  // namespace

std::string hash_password(const std::string& password, PasswordCost cost) {
  unsigned long long ops = 2;
  size_t mem = 19u << 20;
  if (cost == PasswordCost::Fast) {
    ops = crypto_pwhash_OPSLIMIT_MIN;
    mem = crypto_pwhash_MEMLIMIT_MIN;
  }
  char out[crypto_pwhash_STRBYTES];
  Slot slot;
  if (crypto_pwhash_str(out, password.data(), password.size(), ops, mem) != 0)
    throw std::runtime_error("password hashing ran out of memory");
  return out;
}

bool verify_password(const std::string& stored_hash, const std::string& password) {
  if (stored_hash.empty()) return false;
  Slot slot;
  return crypto_pwhash_str_verify(stored_hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace orv
