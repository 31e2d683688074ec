/*
 * Turns milliseconds since the epoch into UTC and Bangkok texts. Each conversion goes through one
 * UTC calendar breakdown, and the Bangkok ones add seven hours before it.
 */
#include "util/clock.hpp"

#include <cstdio>
#include <ctime>

namespace orv {

namespace {
constexpr int64_t kBangkokOffsetMs = 7LL * 3600 * 1000;

std::tm utc_tm(int64_t ms) {
  // Rounds down before the epoch too: -1 ms gives -1000 / 1000 = -1 s, where plain division would
  // give 0.
  std::time_t secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return tm;
}
}  // namespace

int64_t Clock::now_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() + offset_ms_.load();
}

std::string iso_utc(int64_t ms) {
  std::tm tm = utc_tm(ms);
  char buf[96];
  // The remainder is made non-negative to match that rounding: -1 ms ends in 59.999.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(((ms % 1000) + 1000) % 1000));
  return buf;
}

std::string bangkok_day(int64_t ms) {
  std::tm tm = utc_tm(ms + kBangkokOffsetMs);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

int64_t bangkok_month_start(int64_t ms) {
  std::tm tm = utc_tm(ms + kBangkokOffsetMs);
  tm.tm_mday = 1;
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  // timegm reads the Bangkok fields as UTC, so the offset comes off again.
  return static_cast<int64_t>(timegm(&tm)) * 1000 - kBangkokOffsetMs;
}

}  // namespace orv
