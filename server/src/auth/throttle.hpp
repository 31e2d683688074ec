// Backoff for password checks and reset requests. Failures are counted per
// key (an account, a caller's address); after a few free ones every further
// failure doubles the wait before the key may try again. Kept in memory: a
// restart forgets it, which only ever makes the service more lenient.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "http/rate_limit.hpp"

namespace orv::auth {

class Backoff {
 public:
  struct Policy {
    int free_failures;  // failures before any wait
    int64_t first_ms;   // the first wait; doubles with each further failure
    int64_t max_ms;     // the longest wait
  };
  explicit Backoff(Policy policy) : policy_(policy) {}

  // Milliseconds `key` must still wait before its next check (0: none).
  int64_t wait_ms(const std::string& key, int64_t now_ms);
  void failed(const std::string& key, int64_t now_ms);
  void succeeded(const std::string& key);

 private:
  struct Entry {
    int failures = 0;
    int64_t until_ms = 0;
    int64_t last_ms = 0;
  };
  Policy policy_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

// The guards of the sign-in endpoints.
struct SignInGuard {
  // Per account: a few wrong passwords, then 1 s, 2 s, 4 s ... up to 15 min.
  Backoff accounts{{5, 1000, 15 * 60 * 1000}};
  // Per address: more room (several people may sign in from one place).
  Backoff addresses{{20, 1000, 15 * 60 * 1000}};
  // Reset requests per address: 5 at once, then one a minute.
  http::RateLimiter forgot{5, 1.0 / 60};
  // Wait-list applications per address: 5 at once, then one a minute.
  http::RateLimiter apply{5, 1.0 / 60};
};

}  // namespace orv::auth
