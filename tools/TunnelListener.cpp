/*
 * Runs one channel tunnel's poll on a background thread. Open must succeed before Start. Loop
 * counts broadcasts and calls the callback on that thread until a close, an error or an exception,
 * and Stop or the destructor ends it. stopping_ keeps an ending the client caused from being
 * recorded as a failure, and Fail keeps only the first reason.
 */
#include "TunnelListener.h"

#include <chrono>

#include "PelmApi.h"

TunnelListener::TunnelListener(std::string name, const ServerAddress& server, std::shared_ptr<SessionId> session,
                               TunnelIdentity identity, std::function<void()> onBroadcast)
    : name_(std::move(name)),
      tunnel_(server.host, server.port, std::move(session), std::move(identity)),
      onBroadcast_(std::move(onBroadcast)) {}

TunnelListener::~TunnelListener() {
  if (thread_.joinable()) {
    stopping_ = true;
    tunnel_.Abort();
    thread_.join();
  }
}

void TunnelListener::Open() {
  auto first = tunnel_.Open();
  if (first.kind != TunnelMessage::Kind::Created)
    throw std::runtime_error("the server did not create the tunnel of " + name_ + ": " + first.value);
}

void TunnelListener::Start() {
  // Set before the thread exists so that Running is true at once and Stop's wait cannot pass
  // before the loop begins.
  running_ = true;
  thread_ = std::thread([this] { Loop(); });
}

std::string TunnelListener::Failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

void TunnelListener::Fail(std::string why) {
  std::lock_guard lock(mutex_);
  if (failure_.empty()) failure_ = std::move(why);
}

void TunnelListener::Loop() {
  try {
    while (true) {
      auto msg = tunnel_.Poll();
      switch (msg.kind) {
        case TunnelMessage::Kind::Broadcast:
          ++received_;
          if (onBroadcast_) onBroadcast_();
          continue;
        case TunnelMessage::Kind::Created:
        case TunnelMessage::Kind::Invoke:
        case TunnelMessage::Kind::TimedOut:
          continue;
        case TunnelMessage::Kind::Closed:
          if (!stopping_) Fail("the server closed the tunnel");
          break;
        case TunnelMessage::Kind::Error:
          if (!stopping_) Fail("tunnel error: " + msg.value);
          break;
      }
      // Reached only after Closed or Error; the break inside the switch leaves only the switch,
      // and this one leaves the loop.
      break;
    }
  } catch (const std::exception& e) {
    if (!stopping_) Fail(e.what());
  }
  running_ = false;
}

void TunnelListener::Stop(PelmApi& api) {
  if (!thread_.joinable()) return;
  stopping_ = true;
  try {
    api.CloseClientChannel(tunnel_.Identity().managerId, tunnel_.Identity().token);
  } catch (const std::exception&) {
    // If the close request fails, aborting makes the parked poll fail at once instead of waiting.
    tunnel_.Abort();
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (running_ && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (running_) {
    Fail("the poll did not end after the channel was closed");
    tunnel_.Abort();
  }
  thread_.join();
}
