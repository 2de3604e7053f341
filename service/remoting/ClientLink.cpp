/*
 * Keeps a connection's undo handler and lost-reply report under one mutex. Whichever of Gone and
 * Ended claims the handler first takes it out under the lock and runs it after unlocking, so it
 * runs at most once.
 */
#include "ClientLink.h"

#include <sys/socket.h>

#include <cerrno>

namespace remoting {

PeerState PeerStateOf(int socket) {
  char byte;
  // MSG_PEEK leaves the byte for the real reader. MSG_DONTWAIT makes an empty buffer fail with
  // EAGAIN, which falls through to Open.
  const ssize_t got = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (got == 0) return PeerState::Ended;
  if (got < 0 && (errno == ECONNRESET || errno == EPIPE || errno == ENOTCONN)) return PeerState::Reset;
  return PeerState::Open;
}

bool ClientLink::OnGone(Handler handler) {
  std::lock_guard lock(FMutex);
  if (FGone || FEnded) return false;
  FHandler = std::move(handler);
  return true;
}

void ClientLink::Delivered() {
  // Declared before the lock, so the old handler and whatever it captured are destroyed after the
  // mutex is released.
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

bool ClientLink::HasHandler() const {
  std::lock_guard lock(FMutex);
  return static_cast<bool>(FHandler);
}

bool ClientLink::Ended() {
  Handler handler;
  {
    std::lock_guard lock(FMutex);
    FEnded = true;
    // Already gone gives true. No handler gives false, and the answer is still written; FEnded
    // stays set, so a later OnGone is refused.
    if (FGone || !FHandler) return FGone;
    FGone = true;
    handler.swap(FHandler);
  }
  handler();
  return true;
}

void ClientLink::SetCall(std::string name, Report report) {
  std::lock_guard lock(FMutex);
  FCallName = std::move(name);
  FReport = std::move(report);
}

void ClientLink::ReplyNotWritten(const std::string& why) {
  Report report;
  std::string name;
  {
    std::lock_guard lock(FMutex);
    if (!FReport || FCallName.empty()) return;
    report.swap(FReport);  // once
    name = FCallName;
  }
  report("The reply of " + name + " could not be written: " + why);
}

}  // namespace remoting
