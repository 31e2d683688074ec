// Test helpers for the live event stream: a reader of GET /api/events on its
// own thread, and waiting for a condition with a time limit.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"

namespace orv::test {

// Reads GET /api/events on its own thread and keeps what arrived.
class Reader {
 public:
  Reader(TestServer& s, const std::string& token) : client_(s.client()) {
    client_.set_read_timeout(60, 0);
    thread_ = std::thread([this, token] {
      httplib::Headers h{{"Authorization", "Bearer " + token}};
      auto res = client_.Get(
          "/api/events", h,
          [&](const httplib::Response& r) {
            set_status(r.status);
            return true;
          },
          [&](const char* data, size_t n) {
            std::lock_guard lock(mutex_);
            text_.append(data, n);
            cv_.notify_all();
            return true;
          });
      std::lock_guard lock(mutex_);
      ended_ = true;
      if (res && !status_) status_ = res->status;
      cv_.notify_all();
    });
  }
  ~Reader() {
    close();
    thread_.join();
  }
  // Drops the connection from the reader's side.
  void close() { client_.stop(); }

  bool wait_for(const std::string& needle, std::chrono::milliseconds limit = std::chrono::seconds(3)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return text_.find(needle) != std::string::npos; });
  }
  bool wait_ended(std::chrono::milliseconds limit = std::chrono::seconds(3)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return ended_; });
  }
  // The JSON of every "data: " line so far.
  std::vector<Json> notices() {
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    size_t pos = 0;
    while ((pos = text_.find("data: ", pos)) != std::string::npos) {
      size_t end = text_.find("\n\n", pos);
      if (end == std::string::npos) break;
      out.push_back(Json::parse(text_.substr(pos + 6, end - pos - 6)));
      pos = end;
    }
    return out;
  }
  int status() {
    std::lock_guard lock(mutex_);
    return status_;
  }

 private:
  void set_status(int s) {
    std::lock_guard lock(mutex_);
    status_ = s;
    cv_.notify_all();
  }
  httplib::Client client_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string text_;
  int status_ = 0;
  bool ended_ = false;
};

inline bool eventually(const std::function<bool()>& test, std::chrono::milliseconds limit = std::chrono::seconds(4)) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (test()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return test();
}

}  // namespace orv::test
