#include "ClientLink.h"

#include <sys/socket.h>

#include <cerrno>

namespace remoting {

bool PeerHasClosed(int socket) {
  char byte;
  const ssize_t got = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (got == 0) return true;
  return got < 0 && (errno == ECONNRESET || errno == EPIPE || errno == ENOTCONN);
}

bool ClientLink::OnGone(Handler handler) {
  std::lock_guard lock(FMutex);
  if (FGone) return false;
  FHandler = std::move(handler);
  return true;
}

void ClientLink::Delivered() {
  Handler dropped;
  std::lock_guard lock(FMutex);
  dropped.swap(FHandler);
}

void ClientLink::Gone() {
  Handler handler;
  {
    std::lock_guard lock(FMutex);
    if (FGone) return;
    FGone = true;
    handler.swap(FHandler);
  }
  if (handler) handler();
}

bool ClientLink::IsGone() const {
  std::lock_guard lock(FMutex);
  return FGone;
}

}  // namespace remoting
