// How tunnels end: closed by their client or by the service, timed out, or
// closed after going unpolled for the tunnel time-out (and forgotten one
// time-out later, so that the client's next poll still learns of it).

#include <algorithm>
#include <chrono>

#include "ChannelCore.h"
#include "ChannelMessages.h"

namespace remoting {

namespace {

// Often enough that a tunnel outlives its time-out by a tenth at most, never
// more than once a minute.
std::chrono::steady_clock::duration SweepInterval(std::chrono::milliseconds tunnelTimeout) {
  std::chrono::steady_clock::duration interval = std::min<std::chrono::steady_clock::duration>(std::chrono::minutes(1), tunnelTimeout / 10);
  return std::max<std::chrono::steady_clock::duration>(interval, std::chrono::milliseconds(1));
}

}  // namespace

void ChannelCore::RemoveTunnel(const std::string& managerId, Due& due, const char* waitingAnswer) {
  auto it = FTunnels.find(managerId);
  if (it == FTunnels.end()) return;
  Tunnel& tunnel = *it->second;
  if (tunnel.waiting) Deliver(tunnel, Reply::Value(waitingAnswer), due);
  const auto before = tunnel.Channels();
  tunnel.callbacks.clear();
  Reindex(tunnel, before);
  Forget(tunnel);
  FTunnels.erase(it);
}

// Its queue and callbacks are freed now; the next poll answers close.
void ChannelCore::CloseTunnel(Tunnel& tunnel) {
  const auto before = tunnel.Channels();
  tunnel.callbacks.clear();
  tunnel.queue.Clear();
  tunnel.closed = true;
  tunnel.closedAt = Now();
  Reindex(tunnel, before);
}

void ChannelCore::CloseTunnels(Due& due) {
  for (auto& [id, tunnel] : FTunnels) {
    if (tunnel->waiting) Deliver(*tunnel, Reply::Value(channels::kCloseText), due);
  }
  FTunnels.clear();
  FChannels.clear();
  ++FListingGeneration;
  FPerAddress.clear();
  FEnded.clear();
  FGraceByAddress.clear();
  FGraceHolders.clear();
  FGraceCount = 0;
  // A pending sweep would keep the io_context's run() from returning.
  FSweepTimer.cancel();
  FSweepArmed = false;
  ++FSweepGeneration;
}

void ChannelCore::CloseAll() {
  Due due;
  {
    std::lock_guard lock(FMutex);
    CloseTunnels(due);
  }
  RunDue(due);
}

void ChannelCore::Shutdown() {
  Due due;
  {
    std::lock_guard lock(FMutex);
    FShutdown = true;
    CloseTunnels(due);
  }
  RunDue(due);
}

std::size_t ChannelCore::TunnelCount() const {
  std::lock_guard lock(FMutex);
  return FTunnels.size();
}

std::size_t ChannelCore::WaitingCount() const {
  std::lock_guard lock(FMutex);
  return static_cast<std::size_t>(
      std::count_if(FTunnels.begin(), FTunnels.end(), [](const auto& entry) { return bool(entry.second->waiting); }));
}

// The sweep runs only while tunnels exist, so an idle registry leaves the
// io_context without work.
void ChannelCore::ArmSweep() {
  if (FSweepArmed) return;
  FSweepArmed = true;
  const std::uint64_t generation = ++FSweepGeneration;
  FSweepTimer.expires_after(SweepInterval(FOptions.tunnelTimeout));
  FSweepTimer.async_wait([weak = weak_from_this(), generation](const boost::system::error_code& ec) {
    if (ec) return;
    if (auto self = weak.lock()) self->Sweep(generation);
  });
}

void ChannelCore::Sweep(std::uint64_t generation) {
  Due due;  // stays empty: a tunnel with a waiting poll is never idle
  {
    std::lock_guard lock(FMutex);
    if (generation != FSweepGeneration || !FSweepArmed) return;
    FSweepArmed = false;
    const auto now = Now();
    std::vector<std::string> forgotten;
    for (const auto& [id, tunnel] : FTunnels) {
      if (tunnel->waiting) continue;
      if (tunnel->closed) {
        if (now - tunnel->closedAt >= FOptions.tunnelTimeout) forgotten.push_back(id);
      } else if (now - tunnel->lastPoll >= FOptions.tunnelTimeout) {
        CloseTunnel(*tunnel);
      }
    }
    for (const auto& id : forgotten) RemoveTunnel(id, due, channels::kCloseText);
    if (!FTunnels.empty()) ArmSweep();
  }
  RunDue(due);
}

}  // namespace remoting
