// Broadcasting and the channel index: which tunnels listen on which channel.

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <stdexcept>

#include <boost/asio/post.hpp>

#include "ChannelCore.h"
#include "ChannelMessages.h"

namespace remoting {

bool ChannelCore::Broadcast(const std::string& channel, const std::string& jsonValue) {
  if (!channels::IsValidUtf8(channel)) throw std::invalid_argument("Broadcast: the channel name is not UTF-8 text");
  channels::CheckJsonValue(jsonValue);
  auto message = std::make_shared<const ChannelMessage>(ChannelMessage{channel, jsonValue});
  // A waiting poll takes the answer's body itself: written once, and shared
  // by every poll answered, down to the socket.
  std::shared_ptr<const std::string> plainBody;
  std::shared_ptr<const std::string> namedBody;
  auto answerFor = [&](bool named) {
    auto& body = named ? namedBody : plainBody;
    if (!body)
      body = std::make_shared<const std::string>(
          Reply::ResultEnvelope(channels::BroadcastText(jsonValue, named ? &channel : nullptr)));
    return Reply::SharedBody(body);
  };

  Due due;
  bool received = false;
  {
    std::lock_guard lock(FMutex);
    auto entry = FChannels.find(channel);
    if (entry == FChannels.end()) return false;
    std::vector<Tunnel*> overflowed;
    for (const auto& [order, tunnel] : entry->second.tunnels) {
      const bool named = tunnel->firstChannel != channel;
      if (tunnel->waiting) {
        const QueuedMessage queued{message, named};
        Deliver(*tunnel, answerFor(named), due, &queued);
        received = true;
      } else if (tunnel->queue.Size() >= FOptions.queueLimit) {
        overflowed.push_back(tunnel);
      } else {
        tunnel->queue.Push({message, named});
        received = true;
      }
    }
    // Dropping messages silently would leave the client with a gap it cannot
    // see; closing makes its next poll answer close, so it registers again.
    for (Tunnel* tunnel : overflowed) CloseTunnel(*tunnel);
  }
  // The answers go out from an I/O thread in one batch: handing hundreds of
  // them over one at a time from the broadcasting thread (the UI thread)
  // makes it fight the I/O threads for their queue once per answer, and
  // keeps it from its next state change meanwhile.
  if (!due.empty()) boost::asio::post(FIo, [due = std::move(due)]() mutable { RunDue(due); });
  return received;
}

void ChannelCore::Reindex(Tunnel& tunnel, const std::vector<std::string>& before) {
  ++FListingGeneration;
  const auto after = tunnel.Channels();
  const std::unordered_set<std::string_view> beforeSet(before.begin(), before.end());
  const std::unordered_set<std::string_view> afterSet(after.begin(), after.end());
  for (const auto& name : before) {
    if (afterSet.count(name) != 0) continue;
    auto entry = FChannels.find(name);
    if (entry == FChannels.end()) continue;
    entry->second.tunnels.erase(tunnel.order);
    if (entry->second.tunnels.empty()) FChannels.erase(entry);
  }
  for (const auto& name : after) {
    if (beforeSet.count(name) != 0) continue;
    auto [entry, added] = FChannels.try_emplace(name);
    if (added) entry->second.order = ++FNextOrder;
    entry->second.tunnels.emplace(tunnel.order, &tunnel);
  }
}

// The status page asks for this after every state change, so the lock is
// held only for copying what the listing needs; the matching of callbacks
// to channels runs outside it.
std::vector<ChannelInfo> ChannelCore::Channels() const {
  struct TunnelCopy {
    std::string managerId;
    std::vector<TunnelCallback> callbacks;
  };
  std::vector<std::pair<std::uint64_t, std::string>> names;  // (channel order, name)
  std::map<std::uint64_t, TunnelCopy> tunnels;                // by tunnel order
  {
    std::lock_guard lock(FMutex);
    names.reserve(FChannels.size());
    for (const auto& [name, entry] : FChannels) names.emplace_back(entry.order, name);
    for (const auto& [id, tunnel] : FTunnels)
      if (!tunnel->callbacks.empty()) tunnels.emplace(tunnel->order, TunnelCopy{tunnel->managerId, tunnel->callbacks});
  }
  std::sort(names.begin(), names.end());

  std::vector<ChannelInfo> result;
  result.reserve(names.size());
  std::unordered_map<std::string_view, std::size_t> index;  // channel name -> place in result
  for (auto& [order, name] : names) {
    result.push_back(ChannelInfo{std::move(name), {}, {}});
    index.emplace(result.back().name, result.size() - 1);
  }
  // Tunnels in their order, and within one its callbacks in theirs: the
  // same listing a walk per channel would give.
  for (const auto& [tunnelOrder, tunnel] : tunnels) {
    std::unordered_set<std::size_t> listed;
    for (const auto& callback : tunnel.callbacks) {
      for (const auto& channel : callback.channels) {
        auto at = index.find(channel);
        if (at == index.end()) continue;
        result[at->second].callbackIds.push_back(callback.id);
        if (listed.insert(at->second).second) result[at->second].clientIds.push_back(tunnel.managerId);
      }
    }
  }
  return result;
}

}  // namespace remoting
