#pragma once
// A tunnel with its polling thread: counts every broadcast that arrives and
// tells its owner. Ending on a close the client did not ask for, or on an
// error, is recorded as the tunnel's failure.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ChannelTunnel.h"
#include "Discovery.h"

class PelmApi;

class TunnelListener {
public:
  TunnelListener(std::string name, const ServerAddress& server, std::shared_ptr<SessionId> session,
                 TunnelIdentity identity, std::function<void()> onBroadcast = {});
  ~TunnelListener();

  void Open();   // the first consume; throws unless the server created the tunnel
  void Start();  // polls on a thread of its own from now on
  // Closes the channel through api (on another connection) and waits for the
  // poll to end; aborts the connection when the server does not answer.
  void Stop(PelmApi& api);

  const std::string& Name() const { return name_; }
  const TunnelIdentity& Identity() const { return tunnel_.Identity(); }
  long Received() const { return received_; }
  bool Running() const { return running_; }
  std::string Failure() const;

private:
  void Loop();
  void Fail(std::string why);

  std::string name_;
  ChannelTunnel tunnel_;
  std::function<void()> onBroadcast_;
  std::thread thread_;
  std::atomic<long> received_{0};
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::string failure_;
};
