// Ports a test holds, so that a server cannot have them, or checks are free.
#ifndef POLLWICK_TESTS_SUPPORT_HELD_PORT_H_
#define POLLWICK_TESTS_SUPPORT_HELD_PORT_H_

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace pollwick::testing {

// A socket listening on all IPv4 addresses at `port` (0: any free one),
// which the caller closes; -1 when the port is taken. As the server does,
// it takes a port that only closed connections still name.
inline int HoldPort(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 1) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

inline std::uint16_t PortOf(int fd) {
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  return ntohs(bound.sin_port);
}

}  // namespace pollwick::testing

#endif  // POLLWICK_TESTS_SUPPORT_HELD_PORT_H_
