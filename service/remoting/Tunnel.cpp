/*
 * Keeps a tunnel's queued broadcasts as runs of equal messages on a vector with a moving head, and
 * its callbacks as a list searched by id. Push extends the last run or appends one, PushFront
 * extends the head run or places one before it, and Pop counts down the head run, then compacts or
 * frees the vector as runs are used up.
 */
#include "Tunnel.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace remoting {

namespace {

// Two null messages with the same flag also count as equal.
bool Same(const QueuedMessage& a, const QueuedMessage& b) {
  return a.named == b.named &&
         (a.message == b.message ||
          (a.message && b.message && a.message->channel == b.message->channel && a.message->value == b.message->value));
}

}  // namespace

void MessageQueue::Push(QueuedMessage message) {
  // FHead below the size means an unconsumed run exists; consumed runs before FHead are never
  // extended.
  if (FHead < FRuns.size() && Same(FRuns.back().message, message)) {
    ++FRuns.back().count;
  } else {
    FRuns.push_back(Run{std::move(message), 1});
  }
  ++FSize;
}

void MessageQueue::PushFront(QueuedMessage message) {
  // A message given back joins the head run when equal, else reuses the consumed slot just before
  // the head, and only without one shifts the whole vector.
  if (FHead < FRuns.size() && Same(FRuns[FHead].message, message)) {
    ++FRuns[FHead].count;
  } else if (FHead > 0) {
    FRuns[--FHead] = Run{std::move(message), 1};
  } else {
    FRuns.insert(FRuns.begin(), Run{std::move(message), 1});
  }
  ++FSize;
}

QueuedMessage MessageQueue::Pop() {
  Run& front = FRuns[FHead];
  --FSize;
  // While copies remain the run stays: a run of 3 yields copies on two pops and its own message on
  // the third.
  if (--front.count > 0) return front.message;
  QueuedMessage message = std::move(front.message);
  ++FHead;
  if (FHead == FRuns.size()) {
    std::vector<Run>().swap(FRuns);  // an idle tunnel keeps no buffer
    FHead = 0;
  } else if (FHead >= 32 && FHead * 2 >= FRuns.size()) {
    FRuns.erase(FRuns.begin(), FRuns.begin() + static_cast<std::ptrdiff_t>(FHead));
    FHead = 0;
  }
  return message;
}

void MessageQueue::Clear() {
  std::vector<Run>().swap(FRuns);
  FHead = 0;
  FSize = 0;
}

std::vector<std::string> Tunnel::Channels() const {
  std::vector<std::string> result;
  std::unordered_set<std::string_view> seen;
  // Views point into the callbacks' own strings, which stay unchanged while the set lives; the
  // first occurrence fixes the order.
  for (const auto& callback : callbacks) {
    for (const auto& channel : callback.channels) {
      if (seen.insert(channel).second) result.push_back(channel);
    }
  }
  return result;
}

bool Tunnel::SetCallback(const std::string& id, std::vector<std::string> channels) {
  auto it = std::find_if(callbacks.begin(), callbacks.end(), [&](const TunnelCallback& c) { return c.id == id; });
  if (it != callbacks.end()) {
    if (it->channels == channels) return false;
    it->channels = std::move(channels);
  } else {
    callbacks.push_back({id, std::move(channels)});
  }
  return true;
}

bool Tunnel::RemoveCallback(const std::string& id) {
  auto it = std::find_if(callbacks.begin(), callbacks.end(), [&](const TunnelCallback& c) { return c.id == id; });
  if (it == callbacks.end()) return false;
  callbacks.erase(it);
  return true;
}

}  // namespace remoting
