// Bounds on connections the HTTP library does not bound itself. The library
// gives every connection a thread and waits on each read for as long as
// bytes keep trickling in, so a client sending a header line every few
// seconds holds a thread forever. The guard knows which connections have a
// request in progress (the router tells it when a request's head is in and
// when its answer is written) and, from a watcher thread:
// - ends a connection that has not delivered a whole request head within
//   `idle + deadline` of opening or of its last answer;
// - ends the newest idle connections of an address beyond its cap.
// At shutdown it ends every idle connection at once, so a client keeping a
// connection open does not hold the stop.
#pragma once
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace orv::http {

class ConnectionGuard {
 public:
  struct Limits {
    std::chrono::milliseconds idle;      // the library's keep-alive wait for a next request
    std::chrono::milliseconds deadline;  // then this long for a whole request head
    size_t per_address;                  // open connections of one address
    std::chrono::milliseconds interval;  // how often the watcher looks
  };

  ConnectionGuard() = default;
  ~ConnectionGuard();
  ConnectionGuard(const ConnectionGuard&) = delete;
  ConnectionGuard& operator=(const ConnectionGuard&) = delete;

  // A request's head has arrived / its answer has been written.
  void begin(const std::string& addr, int port);
  void end(const std::string& addr, int port);

  // Starts watching the connections accepted on `local_port`.
  void watch(int local_port, Limits limits);
  // Stops watching and ends every connection without a request in progress.
  void shut();

 private:
  using Key = std::pair<std::string, int>;
  struct Seen {
    std::chrono::steady_clock::time_point first;
    unsigned long inode = 0;
  };
  struct Activity {
    int requests = 0;
    std::chrono::steady_clock::time_point last;
  };
  void sweep();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<Key, Activity> activity_;
  std::map<Key, Seen> seen_;
  Limits limits_{};
  int port_ = -1;
  bool stopping_ = false;
  std::thread watcher_;
};

}  // namespace orv::http
