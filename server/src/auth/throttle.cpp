#include "auth/throttle.hpp"

#include <algorithm>

namespace orv::auth {

namespace {
// An entry quiet this long no longer slows anyone down and is forgotten.
constexpr int64_t kForgetMs = 60 * 60 * 1000;
}  // namespace

int64_t Backoff::wait_ms(const std::string& key, int64_t now_ms) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return 0;
  return std::max<int64_t>(0, it->second.until_ms - now_ms);
}

void Backoff::failed(const std::string& key, int64_t now_ms) {
  std::lock_guard lock(mutex_);
  if (entries_.size() > 10000)
    std::erase_if(entries_, [&](const auto& kv) { return now_ms - kv.second.last_ms > kForgetMs; });
  Entry& e = entries_[key];
  if (e.failures > 0 && now_ms - e.last_ms > kForgetMs) e = Entry{};
  ++e.failures;
  e.last_ms = now_ms;
  int over = e.failures - policy_.free_failures;
  if (over > 0) {
    int64_t wait = policy_.first_ms;
    for (int i = 1; i < over && wait < policy_.max_ms; ++i) wait *= 2;
    e.until_ms = now_ms + std::min(wait, policy_.max_ms);
  }
}

void Backoff::succeeded(const std::string& key) {
  std::lock_guard lock(mutex_);
  entries_.erase(key);
}

}  // namespace orv::auth
