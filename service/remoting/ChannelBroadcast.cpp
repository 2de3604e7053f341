// Broadcasting and the channel index: which tunnels listen on which channel.

#include <algorithm>
#include <optional>
#include <stdexcept>

#include <boost/asio/post.hpp>

#include "ChannelCore.h"
#include "ChannelMessages.h"

namespace remoting {

bool ChannelCore::Broadcast(const std::string& channel, const std::string& jsonValue) {
  if (!channels::IsValidUtf8(channel)) throw std::invalid_argument("Broadcast: the channel name is not UTF-8 text");
  channels::CheckJsonValue(jsonValue);
  auto message = std::make_shared<const ChannelMessage>(ChannelMessage{channel, jsonValue});
  // A waiting poll takes the answer text itself; built once for all of them.
  std::optional<std::string> plainText;
  std::optional<std::string> namedText;
  auto answerFor = [&](bool named) -> const std::string& {
    auto& text = named ? namedText : plainText;
    if (!text) text = channels::BroadcastText(jsonValue, named ? &channel : nullptr);
    return *text;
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
        Deliver(*tunnel, Reply::Value(answerFor(named)), due, &queued);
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
  const auto after = tunnel.Channels();
  auto contains = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  for (const auto& name : before) {
    if (contains(after, name)) continue;
    auto entry = FChannels.find(name);
    if (entry == FChannels.end()) continue;
    entry->second.tunnels.erase(tunnel.order);
    if (entry->second.tunnels.empty()) FChannels.erase(entry);
  }
  for (const auto& name : after) {
    if (contains(before, name)) continue;
    auto [entry, added] = FChannels.try_emplace(name);
    if (added) entry->second.order = ++FNextOrder;
    entry->second.tunnels.emplace(tunnel.order, &tunnel);
  }
}

std::vector<ChannelInfo> ChannelCore::Channels() const {
  std::lock_guard lock(FMutex);
  std::vector<std::pair<std::uint64_t, const std::string*>> names;
  names.reserve(FChannels.size());
  for (const auto& [name, entry] : FChannels) names.emplace_back(entry.order, &name);
  std::sort(names.begin(), names.end());

  std::vector<ChannelInfo> result;
  result.reserve(names.size());
  for (const auto& [order, name] : names) {
    ChannelInfo info{*name, {}, {}};
    for (const auto& [tunnelOrder, tunnel] : FChannels.at(*name).tunnels) {
      for (const auto& callback : tunnel->callbacks) {
        if (std::find(callback.channels.begin(), callback.channels.end(), *name) != callback.channels.end()) {
          info.callbackIds.push_back(callback.id);
        }
      }
      info.clientIds.push_back(tunnel->managerId);
    }
    result.push_back(std::move(info));
  }
  return result;
}

}  // namespace remoting
