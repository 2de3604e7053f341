// How tunnels end: closed by their client or by the service, timed out, or
// dropped after going unpolled for the tunnel time-out.

#include <algorithm>
#include <chrono>

#include "ChannelCore.h"
#include "ChannelMessages.h"

namespace remoting {

namespace {

using Clock = std::chrono::steady_clock;

// Often enough that a tunnel outlives its time-out by a tenth at most, never
// more than once a minute.
Clock::duration SweepInterval(std::chrono::milliseconds tunnelTimeout) {
  Clock::duration interval = std::min<Clock::duration>(std::chrono::minutes(1), tunnelTimeout / 10);
  return std::max<Clock::duration>(interval, std::chrono::milliseconds(1));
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
  FTunnels.erase(it);
}

void ChannelCore::CloseTunnels(Due& due) {
  for (auto& [id, tunnel] : FTunnels) {
    if (tunnel->waiting) Deliver(*tunnel, Reply::Value(channels::kCloseText), due);
  }
  FTunnels.clear();
  FChannels.clear();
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
    const auto now = Clock::now();
    std::vector<std::string> idle;
    for (const auto& [id, tunnel] : FTunnels) {
      if (!tunnel->waiting && now - tunnel->lastPoll >= FOptions.tunnelTimeout) idle.push_back(id);
    }
    for (const auto& id : idle) RemoveTunnel(id, due, channels::kCloseText);
    if (!FTunnels.empty()) ArmSweep();
  }
  RunDue(due);
}

}  // namespace remoting
