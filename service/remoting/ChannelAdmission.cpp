// Who may open a new tunnel or add a callback: the caps on tunnels in all
// and per client address, the caps on one tunnel's callbacks and channels,
// the rate of new tunnels per address, and the grace during which an ended
// tunnel's id still belongs to its token, so that another client cannot take
// it over while its owner registers again.

#include <string>

#include "ChannelCore.h"

namespace remoting {

ChannelCore::Clock::time_point ChannelCore::Now() const { return FOptions.now ? FOptions.now() : Clock::now(); }

std::optional<Reply> ChannelCore::RefuseNew(const ConsumeRequest& request, const std::string& address) {
  const auto now = Now();
  auto ended = FEnded.find(request.managerId);
  if (ended != FEnded.end() && ended->second.until > now) {
    if (ended->second.token != request.token) return Refused(request.channelName, request.managerId);
  }
  if (FTunnels.size() >= FOptions.maxTunnels)
    return Reply::Failure("Too many callback tunnels: at most " + std::to_string(FOptions.maxTunnels) +
                          " may be open");
  if (!address.empty()) {
    auto count = FPerAddress.find(address);
    if (count != FPerAddress.end() && count->second >= FOptions.maxTunnelsPerAddress)
      return Reply::Failure("Too many callback tunnels from " + address + ": at most " +
                            std::to_string(FOptions.maxTunnelsPerAddress) + " per address");
    if (!FCreationRate.Take(address, now))
      return Reply::Failure("Too many new callback tunnels from " + address + ": at most " +
                            std::to_string(static_cast<long>(FOptions.tunnelsPerSecond)) + " a second");
  }
  // Its record stays in its address's queue until it comes to the front.
  if (ended != FEnded.end()) FEnded.erase(ended);
  return std::nullopt;
}

std::optional<Reply> ChannelCore::RefuseCallback(const Tunnel* tunnel, const std::string& callbackId,
                                                 const std::vector<std::string>& channels) const {
  if (channels.size() > FOptions.maxChannelsPerCallback)
    return Reply::Failure("A callback may listen on at most " + std::to_string(FOptions.maxChannelsPerCallback) +
                          " channels, got " + std::to_string(channels.size()));
  if (tunnel == nullptr || tunnel->callbacks.size() < FOptions.maxCallbacksPerTunnel) return std::nullopt;
  for (const auto& callback : tunnel->callbacks)
    if (callback.id == callbackId) return std::nullopt;  // replaced, not added
  return Reply::Failure("A tunnel may hold at most " + std::to_string(FOptions.maxCallbacksPerTunnel) +
                        " callbacks");
}

void ChannelCore::Forget(const Tunnel& tunnel) {
  if (!tunnel.address.empty()) {
    auto count = FPerAddress.find(tunnel.address);
    if (count != FPerAddress.end() && --count->second == 0) FPerAddress.erase(count);
  }
  if (FOptions.idGrace.count() <= 0) return;
  const auto now = Now();
  const auto until = now + FOptions.idGrace;
  const std::string& address = tunnel.address;  // empty: the exempt share
  FEnded[tunnel.managerId] = EndedId{tunnel.token, until, address};

  GraceQueue& queue = FGraceByAddress[address];
  FGraceHolders.erase({queue.size(), address});
  // Records whose grace is over go first: they hold nothing any more.
  while (!queue.empty() && queue.front().first <= now) {
    auto old = FEnded.find(queue.front().second);
    if (old != FEnded.end() && old->second.until == queue.front().first && old->second.address == address)
      FEnded.erase(old);
    queue.pop_front();
    --FGraceCount;
  }
  queue.emplace_back(until, tunnel.managerId);
  ++FGraceCount;
  FGraceHolders.emplace(queue.size(), address);

  const std::size_t ownShare = address.empty() ? FOptions.maxTunnels : FOptions.maxTunnelsPerAddress;
  while (FGraceByAddress[address].size() > ownShare) DropGrace(address);
  // Past the cap in all, the biggest holder gives up its oldest record: a
  // flood from one address does not reach the others'.
  while (FGraceCount > FOptions.maxTunnels && !FGraceHolders.empty()) DropGrace(FGraceHolders.rbegin()->second);
}

void ChannelCore::DropGrace(const std::string& address) {
  auto found = FGraceByAddress.find(address);
  if (found == FGraceByAddress.end()) return;
  GraceQueue& queue = found->second;
  FGraceHolders.erase({queue.size(), address});
  if (!queue.empty()) {
    auto oldest = FEnded.find(queue.front().second);
    if (oldest != FEnded.end() && oldest->second.until == queue.front().first && oldest->second.address == address)
      FEnded.erase(oldest);
    queue.pop_front();
    --FGraceCount;
  }
  if (queue.empty()) {
    FGraceByAddress.erase(found);
  } else {
    FGraceHolders.emplace(queue.size(), address);
  }
}

}  // namespace remoting
