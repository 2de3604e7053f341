#include "Tunnel.h"

#include <algorithm>

namespace remoting {

QueuedMessage MessageQueue::Pop() {
  QueuedMessage front = std::move(FItems[FHead++]);
  if (FHead == FItems.size()) {
    FItems.clear();
    FHead = 0;
  } else if (FHead >= 32 && FHead * 2 >= FItems.size()) {
    FItems.erase(FItems.begin(), FItems.begin() + static_cast<std::ptrdiff_t>(FHead));
    FHead = 0;
  }
  return front;
}

void MessageQueue::PushFront(QueuedMessage message) {
  if (FHead > 0) {
    FItems[--FHead] = std::move(message);
  } else {
    FItems.insert(FItems.begin(), std::move(message));
  }
}

void MessageQueue::Clear() {
  std::vector<QueuedMessage>().swap(FItems);
  FHead = 0;
}

std::vector<std::string> Tunnel::Channels() const {
  std::vector<std::string> result;
  for (const auto& callback : callbacks) {
    for (const auto& channel : callback.channels) {
      if (std::find(result.begin(), result.end(), channel) == result.end()) result.push_back(channel);
    }
  }
  return result;
}

void Tunnel::SetCallback(const std::string& id, std::vector<std::string> channels) {
  auto it = std::find_if(callbacks.begin(), callbacks.end(), [&](const TunnelCallback& c) { return c.id == id; });
  if (it != callbacks.end()) {
    it->channels = std::move(channels);
  } else {
    callbacks.push_back({id, std::move(channels)});
  }
}

bool Tunnel::RemoveCallback(const std::string& id) {
  auto it = std::find_if(callbacks.begin(), callbacks.end(), [&](const TunnelCallback& c) { return c.id == id; });
  if (it == callbacks.end()) return false;
  callbacks.erase(it);
  return true;
}

}  // namespace remoting
