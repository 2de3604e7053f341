// Who may open a new tunnel: the caps on tunnels in all and per client
// address, and the grace during which an ended tunnel's id still belongs to
// its token, so that another client cannot take it over while its owner
// registers again.

#include <string>

#include "ChannelCore.h"

namespace remoting {

ChannelCore::Clock::time_point ChannelCore::Now() const { return FOptions.now ? FOptions.now() : Clock::now(); }

std::optional<Reply> ChannelCore::RefuseNew(const ConsumeRequest& request, const std::string& address) {
  const auto now = Now();
  while (!FEndedOrder.empty() && FEndedOrder.front().first <= now) {
    auto ended = FEnded.find(FEndedOrder.front().second);
    if (ended != FEnded.end() && ended->second.until <= now) FEnded.erase(ended);
    FEndedOrder.pop_front();
  }
  auto ended = FEnded.find(request.managerId);
  if (ended != FEnded.end()) {
    if (ended->second.token != request.token) return Refused(request.channelName, request.managerId);
    FEnded.erase(ended);
  }
  if (FTunnels.size() >= FOptions.maxTunnels)
    return Reply::Failure("Too many callback tunnels: at most " + std::to_string(FOptions.maxTunnels) +
                          " may be open");
  if (!address.empty()) {
    auto count = FPerAddress.find(address);
    if (count != FPerAddress.end() && count->second >= FOptions.maxTunnelsPerAddress)
      return Reply::Failure("Too many callback tunnels from " + address + ": at most " +
                            std::to_string(FOptions.maxTunnelsPerAddress) + " per address");
  }
  return std::nullopt;
}

void ChannelCore::Forget(const Tunnel& tunnel) {
  if (!tunnel.address.empty()) {
    auto count = FPerAddress.find(tunnel.address);
    if (count != FPerAddress.end() && --count->second == 0) FPerAddress.erase(count);
  }
  if (FOptions.idGrace.count() <= 0) return;
  const auto until = Now() + FOptions.idGrace;
  FEnded[tunnel.managerId] = EndedId{tunnel.token, until};
  FEndedOrder.emplace_back(until, tunnel.managerId);
  // Under a flood of short tunnels the oldest graces go first: the record
  // stays as bounded as the tunnels themselves.
  while (FEndedOrder.size() > FOptions.maxTunnels) {
    auto oldest = FEnded.find(FEndedOrder.front().second);
    if (oldest != FEnded.end() && oldest->second.until == FEndedOrder.front().first) FEnded.erase(oldest);
    FEndedOrder.pop_front();
  }
}

}  // namespace remoting
