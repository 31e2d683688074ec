// The service's accepted connections as the kernel sees them. The HTTP
// library owns the sockets and offers no hook on them, so they are found
// among the process's open descriptors: sockets bound to the listening port
// that have a peer. Used to end connections early (a refused request whose
// body must not be read, idle keep-alives at shutdown, clients too slow to
// finish a request), always with shutdown(), never close(): the library
// still owns and closes each descriptor.
#pragma once
#include <string>
#include <vector>

namespace orv::http {

struct Connection {
  int fd = -1;
  std::string peer_addr;
  int peer_port = 0;
  unsigned long inode = 0;  // tells a reused descriptor number from the one seen before
};

// Every accepted connection on `local_port`.
std::vector<Connection> accepted_connections(int local_port);

// Stops reading from the connection `peer_addr:peer_port` on `local_port`:
// the answer being written still goes out, then the library sees the end of
// input and closes it. Answers false when no such connection is open.
bool stop_reading(const std::string& peer_addr, int peer_port, int local_port);

// Stops reading from `c` if its descriptor still is the same socket.
void stop_reading(const Connection& c);

}  // namespace orv::http
