// The service's clock: wall time in milliseconds since the epoch, with an
// offset tests can move forward to age sessions, caps and links.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace orv {

class Clock {
 public:
  int64_t now_ms() const;
  void advance(std::chrono::milliseconds by) { offset_ms_ += by.count(); }

 private:
  std::atomic<int64_t> offset_ms_{0};
};

// "2026-09-09T11:48:00.000Z": the one timestamp form of every answer. Texts of
// this form compare in time order.
std::string iso_utc(int64_t ms);

// The platform's business day and month run on Bangkok time (UTC+7): money
// figures "this month" and the exchange rate's day follow it.
std::string bangkok_day(int64_t ms);
int64_t bangkok_month_start(int64_t ms);

}  // namespace orv
