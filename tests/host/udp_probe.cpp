// pelm_udp_probe ADDRESS PORT [PAYLOAD] [TIMEOUT_MS]
// Sends PAYLOAD (default "Hello") to ADDRESS:PORT as one datagram and prints
// the first reply as "<source address>:<source port> <payload>". Exit code 0
// on a reply, 1 when none came within the time-out, 2 on a usage or socket
// error. Plain sockets, so that it runs anywhere, also inside another network
// namespace.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ADDRESS PORT [PAYLOAD] [TIMEOUT_MS]\n", argv[0]);
    return 2;
  }
  const std::string payload = argc > 3 ? argv[3] : "Hello";
  const int timeoutMs = argc > 4 ? std::atoi(argv[4]) : 5000;

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
  if (::inet_pton(AF_INET, argv[1], &to.sin_addr) != 1) {
    std::fprintf(stderr, "not an IPv4 address: %s\n", argv[1]);
    return 2;
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  const int on = 1;
  if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    std::perror("socket");
    return 2;
  }
  if (::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
    std::perror("sendto");
    return 2;
  }
  pollfd wait{fd, POLLIN, 0};
  if (::poll(&wait, 1, timeoutMs) != 1) return 1;

  char buffer[65536];
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
  if (n < 0) {
    std::perror("recvfrom");
    return 2;
  }
  char address[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
  std::printf("%s:%u %.*s\n", address, static_cast<unsigned>(ntohs(from.sin_port)), static_cast<int>(n), buffer);
  ::close(fd);
  return 0;
}
