#include "ChannelCore.h"

#include <algorithm>
#include <stdexcept>

#include "ChannelMessages.h"
#include "LoggingUnit.h"
#include "NoWaiting.h"

namespace remoting {

namespace {

bool AllUtf8(const std::string& callbackId, const std::vector<std::string>& channels) {
  return channels::IsValidUtf8(callbackId) &&
         std::all_of(channels.begin(), channels.end(), [](const std::string& c) { return channels::IsValidUtf8(c); });
}

const char* const kNotUtf8 = "Callback ids and channel names must be UTF-8 text";
const char* const kNoChannel = "A new callback needs a ChannelName or ChannelNames";

}  // namespace

ChannelCore::ChannelCore(boost::asio::io_context& io, ChannelOptions options)
    : FIo(io),
      FOptions(std::move(options)),
      FSweepTimer(io),
      FCreationRate(FOptions.tunnelsPerSecond, FOptions.tunnelBurst) {}

ChannelCore::~ChannelCore() {
  Due due;
  {
    std::lock_guard lock(FMutex);
    CloseTunnels(due);
  }
  RunDue(due);
}

void ChannelCore::RunDue(Due& due) {
  for (auto& [done, reply] : due) {
    try {
      done(std::move(reply));
    } catch (const std::exception& e) {
      // One failing transport must not cost the other tunnels their answer.
      TLogging::Send("PelmServer channel answer failed " + std::string(e.what()), e, TLogSeverity::info);
    }
  }
  due.clear();
}

// The same answer for a wrong token as for an unknown tunnel, so that a
// caller learns nothing about other clients' tunnels. Calls without a
// ChannelName parameter leave its place empty.
Reply ChannelCore::Refused(const std::string& channelName, const std::string& managerId) {
  return Reply::Failure(channelName + ":" + managerId);
}

Tunnel* ChannelCore::FindTunnel(const std::string& managerId, const std::string& token) {
  if (FShutdown) return nullptr;
  auto it = FTunnels.find(managerId);
  if (it == FTunnels.end() || it->second->token != token) return nullptr;
  return it->second.get();
}

void ChannelCore::Consume(const ConsumeRequest& request, Completion done) {
  Due due;
  // The client's list is parsed before the lock: its length is the client's.
  std::vector<std::string> channelList;
  if (!request.callbackId.empty()) channelList = channels::ChannelList(request.channelName, request.channelNames);
  {
    // On an I/O thread a broadcast holding the lock sends the call to a worker.
    std::unique_lock lock(FMutex, std::defer_lock);
    LockOrWouldWait(lock);
    if (FShutdown) {
      due.emplace_back(std::move(done), Refused(request.channelName, request.managerId));
    } else if (!request.callbackId.empty()) {
      FirstConsume(request, std::move(channelList), std::move(done), due);
    } else {
      NextConsume(request, std::move(done), due);
    }
  }
  RunDue(due);
}

void ChannelCore::FirstConsume(const ConsumeRequest& request, std::vector<std::string> channelList, Completion done,
                               Due& due) {
  if (!AllUtf8(request.callbackId, channelList)) {
    due.emplace_back(std::move(done), Reply::Failure(kNotUtf8));
    return;
  }
  // A callback on no channel would wait for ever.
  if (channelList.empty()) {
    due.emplace_back(std::move(done), Reply::Failure(kNoChannel));
    return;
  }
  auto existing = FTunnels.find(request.managerId);
  if (existing != FTunnels.end()) {
    if (existing->second->token != request.token) {
      due.emplace_back(std::move(done), Refused(request.channelName, request.managerId));
      return;
    }
    // A client registering again after its tunnel closed starts afresh.
    if (existing->second->closed) RemoveTunnel(request.managerId, due, channels::kCloseText);
  }
  Tunnel* tunnel = FindTunnel(request.managerId, request.token);
  if (auto refusal = RefuseCallback(tunnel, request.callbackId, channelList)) {
    due.emplace_back(std::move(done), std::move(*refusal));
    return;
  }
  if (tunnel == nullptr) {
    const bool exempt = !request.link || request.link->Loopback();
    const std::string address = exempt ? std::string() : request.link->PeerAddress();
    if (auto refusal = RefuseNew(request, address)) {
      due.emplace_back(std::move(done), std::move(*refusal));
      return;
    }
    auto created = std::make_unique<Tunnel>();
    created->managerId = request.managerId;
    created->token = request.token;
    created->firstChannel = channelList.front();
    created->order = ++FNextOrder;
    created->address = address;
    if (!address.empty()) ++FPerAddress[address];
    tunnel = created.get();
    FTunnels.emplace(request.managerId, std::move(created));
    ArmSweep();
  }
  const auto before = tunnel->Channels();
  if (tunnel->SetCallback(request.callbackId, std::move(channelList))) Reindex(*tunnel, before);
  tunnel->lastPoll = Now();
  due.emplace_back(std::move(done), Reply::Value(channels::CreatedText(request.callbackId)));
}

void ChannelCore::NextConsume(const ConsumeRequest& request, Completion done, Due& due) {
  Tunnel* tunnel = FindTunnel(request.managerId, request.token);
  if (tunnel == nullptr) {
    due.emplace_back(std::move(done), Refused(request.channelName, request.managerId));
    return;
  }
  if (request.timeoutSeconds && *request.timeoutSeconds < 0) {
    due.emplace_back(std::move(done), Reply::Failure("Timeout must be 0 or more seconds, got " +
                                                     std::to_string(*request.timeoutSeconds)));
    return;
  }
  tunnel->lastPoll = Now();
  if (tunnel->waiting) Deliver(*tunnel, Reply::Failure(channels::kReplacedMessage), due);
  if (tunnel->closed) {
    due.emplace_back(std::move(done), Reply::Value(channels::kCloseText));
    RemoveTunnel(request.managerId, due, channels::kCloseText);
    return;
  }
  if (!tunnel->queue.Empty()) {
    const QueuedMessage front = tunnel->queue.Pop();
    if (!Entrust(*tunnel, request.link, front)) {
      tunnel->queue.PushFront(front);  // asked on a connection already gone: nobody to answer
      return;
    }
    const auto& message = *front.message;
    due.emplace_back(std::move(done),
                     Reply::Value(channels::BroadcastText(message.value, front.named ? &message.channel : nullptr)));
    return;
  }
  if (request.timeoutSeconds && *request.timeoutSeconds == 0) {
    due.emplace_back(std::move(done), Reply::Value(channels::kTimeoutText));
    RemoveTunnel(request.managerId, due, channels::kCloseText);
    return;
  }
  Park(*tunnel, std::move(done), request);
}

void ChannelCore::Park(Tunnel& tunnel, Completion done, const ConsumeRequest& request) {
  const std::uint64_t waitId = ++FNextWaitId;
  if (request.link) {
    // A poll whose client has gone must give its place back at once, or the
    // next broadcast would be handed to nobody.
    const bool watched = request.link->OnGone(
        [weak = weak_from_this(), managerId = tunnel.managerId, waitId] {
          if (auto self = weak.lock()) self->Unpark(managerId, waitId);
        });
    if (!watched) return;
  }
  tunnel.waiting = std::move(done);
  tunnel.waitId = waitId;
  tunnel.waitingLink = request.link;
  if (!request.timeoutSeconds) return;
  tunnel.waitTimer = std::make_unique<boost::asio::steady_timer>(FIo, std::chrono::seconds(*request.timeoutSeconds));
  tunnel.waitTimer->async_wait(
      [weak = weak_from_this(), managerId = tunnel.managerId, waitId](const boost::system::error_code& ec) {
        if (ec) return;
        if (auto self = weak.lock()) self->WaitExpired(managerId, waitId);
      });
}

bool ChannelCore::Entrust(const Tunnel& tunnel, const std::shared_ptr<ClientLink>& link, const QueuedMessage& message) {
  if (!link) return true;
  return link->OnGone([weak = weak_from_this(), managerId = tunnel.managerId, order = tunnel.order, message] {
    if (auto self = weak.lock()) self->Requeue(managerId, order, message);
  });
}

void ChannelCore::Deliver(Tunnel& tunnel, Reply reply, Due& due, const QueuedMessage* message) {
  Completion waiting = std::move(tunnel.waiting);
  const std::shared_ptr<ClientLink> link = std::move(tunnel.waitingLink);
  tunnel.waiting = nullptr;
  tunnel.waitTimer.reset();
  // The client was waiting up to now: its idle time starts here.
  tunnel.lastPoll = Now();
  if (message) {
    if (!Entrust(tunnel, link, *message)) {
      tunnel.queue.PushFront(*message);
      return;
    }
  } else if (link && !link->OnGone({})) {
    return;  // gone: no one to tell
  }
  due.emplace_back(std::move(waiting), std::move(reply));
}

void ChannelCore::Unpark(const std::string& managerId, std::uint64_t waitId) {
  Completion dropped;  // released after the lock: it holds the connection
  std::lock_guard lock(FMutex);
  auto it = FTunnels.find(managerId);
  if (it == FTunnels.end() || !it->second->waiting || it->second->waitId != waitId) return;
  Tunnel& tunnel = *it->second;
  dropped = std::move(tunnel.waiting);
  tunnel.waiting = nullptr;
  tunnel.waitTimer.reset();
  tunnel.waitingLink.reset();
  tunnel.lastPoll = Now();
}

void ChannelCore::Requeue(const std::string& managerId, std::uint64_t order, QueuedMessage message) {
  Due due;
  {
    std::lock_guard lock(FMutex);
    auto it = FTunnels.find(managerId);
    if (it == FTunnels.end() || it->second->order != order || it->second->closed) return;
    Tunnel& tunnel = *it->second;
    if (tunnel.waiting) {
      // A poll waits only on an empty queue, so the message is still first.
      const auto& value = *message.message;
      Deliver(tunnel, Reply::Value(channels::BroadcastText(value.value, message.named ? &value.channel : nullptr)),
              due, &message);
    } else {
      tunnel.queue.PushFront(std::move(message));
    }
  }
  RunDue(due);
}

void ChannelCore::WaitExpired(const std::string& managerId, std::uint64_t waitId) {
  Due due;
  {
    std::lock_guard lock(FMutex);
    auto it = FTunnels.find(managerId);
    if (it == FTunnels.end() || !it->second->waiting || it->second->waitId != waitId) return;
    RemoveTunnel(managerId, due, channels::kTimeoutText);
  }
  RunDue(due);
}

Reply ChannelCore::CloseChannel(const std::string& managerId, const std::string& token) {
  Due due;
  Reply reply;
  {
    std::lock_guard lock(FMutex);
    if (Tunnel* tunnel = FindTunnel(managerId, token)) {
      RemoveTunnel(tunnel->managerId, due, channels::kCloseText);
      reply = Reply::Value("true");
    } else {
      reply = Refused({}, managerId);
    }
  }
  RunDue(due);
  return reply;
}

Reply ChannelCore::RegisterCallback(const std::string& managerId, const std::string& callbackId,
                                    const std::string& channelNames, const std::string& token) {
  auto channelList = channels::ChannelList({}, channelNames);
  std::lock_guard lock(FMutex);
  Tunnel* tunnel = FindTunnel(managerId, token);
  if (tunnel == nullptr || tunnel->closed) return Refused({}, managerId);
  if (callbackId.empty()) return Reply::Failure("RegisterClientCallbackServer needs a CallbackId");
  if (!AllUtf8(callbackId, channelList)) return Reply::Failure(kNotUtf8);
  if (auto refusal = RefuseCallback(tunnel, callbackId, channelList)) return std::move(*refusal);
  const auto before = tunnel->Channels();
  if (tunnel->SetCallback(callbackId, std::move(channelList))) Reindex(*tunnel, before);
  tunnel->lastPoll = Now();
  return Reply::Value("true");
}

Reply ChannelCore::UnregisterCallback(const std::string& managerId, const std::string& callbackId,
                                      const std::string& token) {
  Due due;
  Reply reply;
  {
    std::lock_guard lock(FMutex);
    if (Tunnel* tunnel = FindTunnel(managerId, token)) {
      const auto before = tunnel->Channels();
      tunnel->RemoveCallback(callbackId);
      Reindex(*tunnel, before);
      tunnel->lastPoll = Now();
      if (tunnel->callbacks.empty()) RemoveTunnel(managerId, due, channels::kCloseText);
      reply = Reply::Value("true");
    } else {
      reply = Refused({}, managerId);
    }
  }
  RunDue(due);
  return reply;
}

}  // namespace remoting
