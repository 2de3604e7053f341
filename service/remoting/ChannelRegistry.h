#pragma once
// Callback channels: tunnels keyed by client manager id, each with its
// security token, its callbacks (id -> channel names) and its own message
// queue, so that nothing broadcast between two polls is lost. A waiting poll
// is a parked completion, never a blocked thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "RemoteCall.h"

namespace remoting {

class MethodTable;

struct ChannelOptions {
  using Clock = std::chrono::steady_clock;

  std::size_t queueLimit = 1024;                     // beyond: the tunnel closes
  std::chrono::milliseconds tunnelTimeout{300000};   // not polled for this long: closed
  std::size_t maxTunnels = 10000;                    // in all
  std::size_t maxTunnelsPerAddress = 512;            // per client address; loopback exempt
  std::size_t maxCallbacksPerTunnel = 16;            // beyond: a new callback is refused
  std::size_t maxChannelsPerCallback = 16;           // beyond: the callback is refused
  double tunnelsPerSecond = 20;                      // new tunnels per client address; loopback exempt
  double tunnelBurst = 100;                          // ... of which this many at once
  std::chrono::milliseconds idGrace{60000};          // an ended tunnel's id keeps its token this long
                                                     // (records: maxTunnels in all, maxTunnelsPerAddress
                                                     // per client address)
  std::function<Clock::time_point()> now;            // empty: the steady clock
};

struct ChannelInfo {
  std::string name;
  std::vector<std::string> callbackIds;
  std::vector<std::string> clientIds;
};

class ChannelRegistry {
public:
  ChannelRegistry(boost::asio::io_context& io, ChannelOptions options = {});
  ~ChannelRegistry();

  // Adds the DSAdmin class (ConsumeClientChannel, ConsumeClientChannelTimeout,
  // CloseClientChannel, RegisterClientCallbackServer, UnregisterClientCallback).
  void RegisterMethods(MethodTable& table);

  // Queues a copy of the JSON value (compact text) for every tunnel with a
  // callback on `channel`, completing waiting polls. Answers whether any
  // tunnel received it.
  bool Broadcast(const std::string& channel, const std::string& jsonValue);

  // The service stops: every tunnel is closed, waiting polls answer close.
  void CloseAll();

  // Channels that have callbacks, in a stable order, for the status page.
  std::vector<ChannelInfo> Channels() const;
  // Changes whenever Channels() may list something else: a listing built
  // after reading the same number is still current.
  std::uint64_t ListingGeneration() const;

  std::size_t TunnelCount() const;
  std::size_t WaitingCount() const;  // polls parked now

private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

}  // namespace remoting
