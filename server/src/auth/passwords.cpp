#include "auth/passwords.hpp"

#include <sodium.h>

#include <mutex>
#include <semaphore>
#include <stdexcept>

namespace orv {

namespace {
std::counting_semaphore<2> g_hashing{2};
thread_local int t_slots_held = 0;
}  // namespace

HashingSlot::HashingSlot() {
  if (t_slots_held == 0) {
    g_hashing.acquire();
    taken_ = true;
  }
  ++t_slots_held;
}

HashingSlot::~HashingSlot() {
  --t_slots_held;
  if (taken_) g_hashing.release();
}

std::string hash_password(const std::string& password, PasswordCost cost) {
  unsigned long long ops = 2;
  size_t mem = 19u << 20;
  if (cost == PasswordCost::Fast) {
    ops = crypto_pwhash_OPSLIMIT_MIN;
    mem = crypto_pwhash_MEMLIMIT_MIN;
  }
  char out[crypto_pwhash_STRBYTES];
  HashingSlot slot;
  if (crypto_pwhash_str(out, password.data(), password.size(), ops, mem) != 0)
    throw std::runtime_error("password hashing ran out of memory");
  return out;
}

bool verify_password(const std::string& stored_hash, const std::string& password) {
  if (stored_hash.empty()) return false;
  HashingSlot slot;
  return crypto_pwhash_str_verify(stored_hash.c_str(), password.data(), password.size()) == 0;
}

const std::string& dummy_hash(PasswordCost cost) {
  static std::once_flag once[2];
  static std::string hashes[2];
  size_t i = cost == PasswordCost::Fast ? 1 : 0;
  std::call_once(once[i], [&] {
    unsigned char secret[24];
    randombytes_buf(secret, sizeof secret);
    char hex[sizeof secret * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, secret, sizeof secret);
    hashes[i] = hash_password(hex, cost);
  });
  return hashes[i];
}

}  // namespace orv
