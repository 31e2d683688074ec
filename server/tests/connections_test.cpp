// Clients that hold connections without finishing requests: a slow sender is
// cut off, one address cannot hold more than its share, and the service
// keeps answering everyone else meanwhile. Loopback only, bounded in time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "harness.hpp"

namespace orv::test {
namespace {

using namespace std::chrono_literals;

int open_socket(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True once the service has ended the connection (end of input or reset).
bool ended(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char c;
  return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

Config quick_limits() {
  Config cfg;
  cfg.connection_idle = std::chrono::seconds(1);
  cfg.request_deadline = 500ms;
  cfg.guard_interval = 100ms;
  return cfg;
}

TEST(Connections, ARequestHeadTricklingInIsCutOff) {
  TestServer s(quick_limits());
  int fd = open_socket(s.port());
  ASSERT_GE(fd, 0);
  std::string first = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  ::send(fd, first.data(), first.size(), MSG_NOSIGNAL);
  auto start = std::chrono::steady_clock::now();
  bool cut = false;
  // A header line every 200 ms would keep the library reading for ever.
  for (int i = 0; i < 40 && !cut; ++i) {
    std::string line = "X-Slow-" + std::to_string(i) + ": 1\r\n";
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) < 0) cut = true;
    std::this_thread::sleep_for(200ms);
    cut = cut || ended(fd);
    EXPECT_EQ(s.get("/api/health").status, 200);
  }
  ::close(fd);
  EXPECT_TRUE(cut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

TEST(Connections, OneAddressHoldsAtMostItsShare) {
  Config cfg = quick_limits();
  cfg.connection_idle = std::chrono::seconds(30);  // only the cap ends connections here
  cfg.request_deadline = 30s;
  cfg.max_connections_per_address = 10;
  TestServer s(cfg);
  std::vector<int> fds;
  for (int i = 0; i < 25; ++i) fds.push_back(open_socket(s.port()));
  size_t open = fds.size();
  for (int i = 0; i < 50 && open > 10; ++i) {
    std::this_thread::sleep_for(50ms);
    open = static_cast<size_t>(std::count_if(fds.begin(), fds.end(), [](int fd) { return fd >= 0 && !ended(fd); }));
  }
  EXPECT_LE(open, 10u);
  EXPECT_GE(open, 8u);  // the cap, not a sweep of everything
  for (int fd : fds) ::close(fd);
  EXPECT_EQ(s.get("/api/health").status, 200);
}

}  // namespace
}  // namespace orv::test
