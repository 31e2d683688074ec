/*
 * Grants or refuses requests from a token count per key, topped up from the elapsed time on each
 * call, with no timer.
 */
#include "http/rate_limit.hpp"

#include <algorithm>

namespace orv::http {

bool RateLimiter::allow(const std::string& key, int64_t now_ms) {
  std::lock_guard lock(mutex_);
  if (buckets_.size() > 10000) {
    // Forget buckets that have refilled completely; they hold no information.
    std::erase_if(buckets_, [&](const auto& kv) {
      return kv.second.tokens + (now_ms - kv.second.at_ms) / 1000.0 * rate_ >= burst_;
    });
  }
  auto [it, fresh] = buckets_.try_emplace(key, Bucket{burst_, now_ms});
  Bucket& b = it->second;
  if (!fresh) {
    // At a rate of 2, 500 ms adds 1 token; a clock that steps back adds none.
    b.tokens = std::min(burst_, b.tokens + std::max<int64_t>(0, now_ms - b.at_ms) / 1000.0 * rate_);
    b.at_ms = now_ms;
  }
  if (b.tokens < 1) return false;
  b.tokens -= 1;
  return true;
}

}  // namespace orv::http
