#include "ClientLink.h"

namespace remoting {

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
