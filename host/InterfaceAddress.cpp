/*
 * Finds which local IPv4 address faces a peer by connecting a throw-away UDP socket to it and
 * reading back the address the kernel chose. TDatagramSocket owns the descriptor, so each failure
 * path, reported as a runtime_error that carries errno's text, still closes it.
 */
#include "InterfaceAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

class TDatagramSocket {
public:
  // SOCK_CLOEXEC keeps the descriptor out of any program this process execs.
  TDatagramSocket() : FFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    if (FFd < 0) Fail("socket");
  }
  ~TDatagramSocket() { ::close(FFd); }
  TDatagramSocket(const TDatagramSocket&) = delete;
  TDatagramSocket& operator=(const TDatagramSocket&) = delete;
  int Fd() const { return FFd; }

  // Must be called straight after the failing system call, before anything else can overwrite
  // errno.
  [[noreturn]] static void Fail(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
  }

private:
  int FFd;
};

}  // namespace

QHostAddress LocalAddressFacing(const QHostAddress& peer) {
  bool isIPv4 = false;
  const quint32 peerIPv4 = peer.toIPv4Address(&isIPv4);
  if (!isIPv4) throw std::runtime_error("Not an IPv4 address: " + peer.toString().toStdString());

  TDatagramSocket probe;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);  // any port: only the route matters
  to.sin_addr.s_addr = htonl(peerIPv4);
  if (::connect(probe.Fd(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    TDatagramSocket::Fail("connect");
  }
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(probe.Fd(), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    TDatagramSocket::Fail("getsockname");
  }
  // The address comes back in network byte order; QHostAddress(quint32) expects host order.
  return QHostAddress(ntohl(local.sin_addr.s_addr));
}
