// Token buckets keyed by caller: `burst` requests at once, refilled at
// `per_second`.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace orv::http {

class RateLimiter {
 public:
  RateLimiter(double burst, double per_second) : burst_(burst), rate_(per_second) {}
  // Takes one token for `key`; false when the bucket is empty.
  bool allow(const std::string& key, int64_t now_ms);

 private:
  struct Bucket {
    double tokens;
    int64_t at_ms;
  };
  double burst_;
  double rate_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace orv::http
