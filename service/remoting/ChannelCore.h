#pragma once
// The shared state behind ChannelRegistry: tunnels, the channel index and the
// timers, under one mutex. Completions are collected while the mutex is held
// and invoked only after it is released, because a completion may re-enter
// the registry or block on the transport. Timer handlers hold a weak
// reference, so a late handler after destruction does nothing.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "AddressRate.h"
#include "ChannelRegistry.h"
#include "RemoteCall.h"
#include "Tunnel.h"

namespace remoting {

struct ConsumeRequest {
  std::string channelName;
  std::string managerId;
  std::string callbackId;
  std::string channelNames;
  std::string token;
  std::optional<std::int32_t> timeoutSeconds;  // the Timeout variant
  std::shared_ptr<ClientLink> link;            // the caller's connection, if any
};

class ChannelCore : public std::enable_shared_from_this<ChannelCore> {
public:
  ChannelCore(boost::asio::io_context& io, ChannelOptions options);
  ~ChannelCore();
  ChannelCore(const ChannelCore&) = delete;
  ChannelCore& operator=(const ChannelCore&) = delete;

  void Consume(const ConsumeRequest& request, Completion done);
  Reply CloseChannel(const std::string& managerId, const std::string& token);
  Reply RegisterCallback(const std::string& managerId, const std::string& callbackId,
                         const std::string& channelNames, const std::string& token);
  Reply UnregisterCallback(const std::string& managerId, const std::string& callbackId,
                           const std::string& token);

  bool Broadcast(const std::string& channel, const std::string& jsonValue);
  void CloseAll();
  // CloseAll, and every later call finds no tunnel: the owner is going away
  // while an in-flight call may still hold this object.
  void Shutdown();

  std::vector<ChannelInfo> Channels() const;
  std::uint64_t ListingGeneration() const { return FListingGeneration.load(); }
  std::size_t TunnelCount() const;
  std::size_t WaitingCount() const;

private:
  using Due = std::vector<std::pair<Completion, Reply>>;
  using Clock = std::chrono::steady_clock;

  struct ChannelEntry {
    std::uint64_t order = 0;
    std::map<std::uint64_t, Tunnel*> tunnels;  // by tunnel order
  };

  static void RunDue(Due& due);
  static Reply Refused(const std::string& channelName, const std::string& managerId);

  // All below: FMutex held.
  Tunnel* FindTunnel(const std::string& managerId, const std::string& token);
  void FirstConsume(const ConsumeRequest& request, std::vector<std::string> channelList, Completion done, Due& due);
  void NextConsume(const ConsumeRequest& request, Completion done, Due& due);
  void Park(Tunnel& tunnel, Completion done, const ConsumeRequest& request);
  // Answers the waiting poll. With `message`, the answer carries it, and it
  // returns to the queue if the answer cannot be written.
  void Deliver(Tunnel& tunnel, Reply reply, Due& due, const QueuedMessage* message = nullptr);
  // Hands `message` to the poll of `link` (answered now or later); false
  // when that connection has already gone.
  bool Entrust(const Tunnel& tunnel, const std::shared_ptr<ClientLink>& link, const QueuedMessage& message);
  void CloseTunnel(Tunnel& tunnel);
  Clock::time_point Now() const;
  // Admission: the caps, the creation rate, and the grace of ended ids.
  std::optional<Reply> RefuseNew(const ConsumeRequest& request, const std::string& address);
  // The caps on one tunnel: how many callbacks, how many channels each.
  std::optional<Reply> RefuseCallback(const Tunnel* tunnel, const std::string& callbackId,
                                      const std::vector<std::string>& channels) const;
  void Forget(const Tunnel& tunnel);
  void DropGrace(const std::string& address);  // the oldest record of that address
  void Reindex(Tunnel& tunnel, const std::vector<std::string>& before);
  void RemoveTunnel(const std::string& managerId, Due& due, const char* waitingAnswer);
  void CloseTunnels(Due& due);
  void ArmSweep();
  void Sweep(std::uint64_t generation);
  void WaitExpired(const std::string& managerId, std::uint64_t waitId);
  // From a poll's connection, outside FMutex.
  void Unpark(const std::string& managerId, std::uint64_t waitId);
  void Requeue(const std::string& managerId, std::uint64_t order, QueuedMessage message);

  boost::asio::io_context& FIo;
  const ChannelOptions FOptions;
  mutable std::mutex FMutex;
  std::unordered_map<std::string, std::unique_ptr<Tunnel>> FTunnels;
  std::unordered_map<std::string, ChannelEntry> FChannels;
  std::uint64_t FNextOrder = 0;
  // Moves whenever what Channels() lists may have changed.
  std::atomic<std::uint64_t> FListingGeneration{0};
  std::uint64_t FNextWaitId = 0;
  boost::asio::steady_timer FSweepTimer;
  bool FSweepArmed = false;
  std::uint64_t FSweepGeneration = 0;
  bool FShutdown = false;

  // Tunnels per client address (exempt ones not counted).
  std::unordered_map<std::string, std::size_t> FPerAddress;
  // New tunnels per client address (exempt ones not limited).
  AddressRate FCreationRate;
  // Ids of ended tunnels in their grace: only their token may take them.
  // Kept per client address, oldest first, so that one address's churn can
  // push out only its own records; past the cap in all, the address holding
  // the most gives one up.
  struct EndedId {
    std::string token;
    Clock::time_point until;
    std::string address;
  };
  using GraceQueue = std::deque<std::pair<Clock::time_point, std::string>>;  // (until, managerId)
  std::unordered_map<std::string, EndedId> FEnded;
  std::unordered_map<std::string, GraceQueue> FGraceByAddress;
  std::set<std::pair<std::size_t, std::string>> FGraceHolders;  // (records, address)
  std::size_t FGraceCount = 0;
};

}  // namespace remoting
