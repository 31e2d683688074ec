/*
 * Tracks requests per peer address and port, and lets a watcher thread end connections that stay
 * idle too long or exceed the address cap. begin and end update the activity map; sweep compares
 * it with the sockets the kernel lists. mutex_ guards the maps and stopping_, and is released
 * around each sweep because sweep locks it itself.
 */
#include "http/guard.hpp"

#include <algorithm>
#include <vector>

#include "http/connections.hpp"

namespace orv::http {

using Clock = std::chrono::steady_clock;

ConnectionGuard::~ConnectionGuard() { shut(); }

void ConnectionGuard::begin(const std::string& addr, int port) {
  std::lock_guard lock(mutex_);
  Activity& a = activity_[{addr, port}];
  ++a.requests;
  a.last = Clock::now();
}

void ConnectionGuard::end(const std::string& addr, int port) {
  std::lock_guard lock(mutex_);
  auto it = activity_.find({addr, port});
  // The sweep may already have forgotten this connection.
  if (it == activity_.end()) return;
  it->second.requests = std::max(0, it->second.requests - 1);
  it->second.last = Clock::now();
}

void ConnectionGuard::watch(int local_port, Limits limits) {
  std::lock_guard lock(mutex_);
  // A second call changes nothing while a watcher exists; the first port and limits stay.
  if (watcher_.joinable()) return;
  port_ = local_port;
  limits_ = limits;
  watcher_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      cv_.wait_for(lock, limits_.interval, [&] { return stopping_; });
      if (stopping_) break;
      lock.unlock();
      sweep();
      lock.lock();
    }
  });
}

void ConnectionGuard::sweep() {
  auto conns = accepted_connections(port_);
  auto now = Clock::now();
  std::vector<Connection> to_end;
  {
    std::lock_guard lock(mutex_);
    std::map<Key, Seen> seen;
    std::map<std::string, std::vector<std::pair<Clock::time_point, const Connection*>>> idle_by_addr;
    std::map<std::string, size_t> open_by_addr;
    for (const auto& c : conns) {
      Key key{c.peer_addr, c.peer_port};
      Seen s{now, c.inode};
      // The first-seen time carries over only for the same socket; a new one on the same address
      // and port starts afresh.
      if (auto it = seen_.find(key); it != seen_.end() && it->second.inode == c.inode) s = it->second;
      seen[key] = s;
      ++open_by_addr[c.peer_addr];
      auto a = activity_.find(key);
      bool busy = a != activity_.end() && a->second.requests > 0;
      if (busy) continue;
      auto since = s.first;
      if (a != activity_.end()) since = std::max(since, a->second.last);
      // With idle at 5 s and deadline at 10 s, a connection is ended once more than 15 s have
      // passed since it was first seen or last active.
      if (now - since > limits_.idle + limits_.deadline) {
        to_end.push_back(c);
      } else {
        idle_by_addr[c.peer_addr].emplace_back(s.first, &c);
      }
    }
    for (auto& [addr, idle] : idle_by_addr) {
      // Busy connections count towards the cap but are never ended: with a cap of 8 and 10 open, 9
      // of them busy, just the idle one goes and 9 remain.
      size_t open = open_by_addr[addr];
      if (open <= limits_.per_address) continue;
      std::sort(idle.begin(), idle.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
      for (size_t i = 0; i < idle.size() && open > limits_.per_address; ++i, --open) to_end.push_back(*idle[i].second);
    }
    seen_ = std::move(seen);
    // Activity of connections that are gone is forgotten (one accepted since
    // the look above is not gone: it is given a few seconds to show up).
    std::erase_if(activity_, [&](const auto& kv) {
      return !seen_.count(kv.first) && (kv.second.requests == 0 || now - kv.second.last > std::chrono::seconds(5));
    });
  }
  for (const auto& c : to_end) stop_reading(c);
}

void ConnectionGuard::shut() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  // Joined without holding mutex_, which the watcher needs in order to leave its loop.
  if (watcher_.joinable()) watcher_.join();
  // Still -1 when watch was never called, so there is no port to look at.
  if (port_ < 0) return;
  std::lock_guard lock(mutex_);
  for (const auto& c : accepted_connections(port_)) {
    auto a = activity_.find({c.peer_addr, c.peer_port});
    if (a == activity_.end() || a->second.requests == 0) stop_reading(c);
  }
}

}  // namespace orv::http
