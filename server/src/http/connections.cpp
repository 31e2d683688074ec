/*
 * Finds the process's accepted sockets by walking its open descriptors, then shuts down the read
 * side of a chosen one. Both stop_reading forms leave the descriptor open: one looks the
 * connection up by peer address and port, the other relies on the inode recorded by an earlier
 * listing.
 */
#include "http/connections.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace orv::http {

namespace {

// Gives the port in host byte order, and the address as text unless addr is null. Families other
// than IPv4 and IPv6, such as Unix sockets, answer false.
bool port_and_addr(const sockaddr_storage& sa, int& port, std::string* addr) {
  char text[INET6_ADDRSTRLEN] = "";
  if (sa.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(sa);
    port = ntohs(in.sin_port);
    if (addr) inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
  } else if (sa.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(sa);
    port = ntohs(in6.sin6_port);
    if (addr) inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
  } else {
    return false;
  }
  if (addr) *addr = text;
  return true;
}

// The connection behind `fd` when it is one accepted on `local_port`.
bool inspect(int fd, int local_port, Connection& out) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  sockaddr_storage local{};
  socklen_t len = sizeof local;
  int port = 0;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 || !port_and_addr(local, port, nullptr) ||
      port != local_port)
    return false;
  sockaddr_storage peer{};
  len = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return false;  // the listening socket
  out.fd = fd;
  out.inode = st.st_ino;
  return port_and_addr(peer, out.peer_port, &out.peer_addr);
}

}  // namespace

std::vector<Connection> accepted_connections(int local_port) {
  std::vector<Connection> out;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return out;
  // Listing the directory opens a descriptor of its own, which shows up in the listing and is
  // skipped.
  int own = dirfd(dir);
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(e->d_name, &end, 10);
    // Only names that are numbers throughout count: "17" gives 17, while "." and ".." are passed
    // over.
    if (*end != '\0' || end == e->d_name || fd == own) continue;
    Connection c;
    if (inspect(static_cast<int>(fd), local_port, c)) out.push_back(std::move(c));
  }
  closedir(dir);
  return out;
}

bool stop_reading(const std::string& peer_addr, int peer_port, int local_port) {
  for (const auto& c : accepted_connections(local_port)) {
    if (c.peer_port == peer_port && c.peer_addr == peer_addr) {
      ::shutdown(c.fd, SHUT_RD);
      return true;
    }
  }
  return false;
}

void stop_reading(const Connection& c) {
  struct stat st {};
  // The number may have been closed and reused since the listing, so the inode must still match.
  if (fstat(c.fd, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == c.inode) ::shutdown(c.fd, SHUT_RD);
}

}  // namespace orv::http
