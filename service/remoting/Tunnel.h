#pragma once
// One client's tunnel: what the registry keeps per ClientManagerId. Kept
// small on purpose: thousands of tunnels may each hold a parked poll.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/steady_timer.hpp>

#include "ClientLink.h"
#include "RemoteCall.h"

namespace remoting {

// One broadcast, shared by every tunnel that queues it.
struct ChannelMessage {
  std::string channel;
  std::string value;  // JSON text
};

struct QueuedMessage {
  std::shared_ptr<const ChannelMessage> message;
  bool named = false;  // not the tunnel's first channel: the answer names it
};

// FIFO of runs: consecutive equal messages are kept once with a count. An
// unpolled tunnel collects the same "updateneeded" over and over; as runs,
// ten thousand full queues cost kilobytes, not hundreds of megabytes.
class MessageQueue {
public:
  bool Empty() const { return FSize == 0; }
  std::size_t Size() const { return FSize; }
  void Push(QueuedMessage message);
  // Gives back a message whose answer could not be written.
  void PushFront(QueuedMessage message);
  QueuedMessage Pop();
  void Clear();

private:
  struct Run {
    QueuedMessage message;
    std::size_t count;
  };
  // On a vector with a moving head: cheaper than a deque for the usual zero
  // or one run, with the consumed front dropped once it outweighs the rest.
  std::vector<Run> FRuns;
  std::size_t FHead = 0;
  std::size_t FSize = 0;
};

struct TunnelCallback {
  std::string id;
  std::vector<std::string> channels;
};

struct Tunnel {
  std::string managerId;
  std::string token;
  std::string firstChannel;
  std::uint64_t order = 0;  // creation order, for stable listings
  std::vector<TunnelCallback> callbacks;
  MessageQueue queue;
  std::chrono::steady_clock::time_point lastPoll;
  // Closed by an overflowing queue or by going unpolled: the next poll
  // answers close. Forgotten a tunnel time-out after closedAt.
  bool closed = false;
  std::chrono::steady_clock::time_point closedAt;
  // Counted against the per-address cap; empty when exempt (loopback).
  std::string address;

  // The waiting poll, empty when none waits.
  Completion waiting;
  std::uint64_t waitId = 0;  // tells a late time-out from the current poll
  std::unique_ptr<boost::asio::steady_timer> waitTimer;
  std::shared_ptr<ClientLink> waitingLink;  // the waiting poll's connection

  // Every channel of every callback, each once, in order of registration.
  std::vector<std::string> Channels() const;
  // Replaces the callback of that id, or adds it; false when it was there
  // already with the same channels.
  bool SetCallback(const std::string& id, std::vector<std::string> channels);
  // False when no callback of that id exists.
  bool RemoveCallback(const std::string& id);
};

}  // namespace remoting
