// How tunnels end and what they refuse: closing, wrong tokens, overflowing
// queues, time-outs, expiry of unpolled tunnels, the service stopping.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ChannelsFixture.h"
#include "Eventually.h"
#include "TestClock.h"

namespace channels_test {
namespace {

using namespace std::chrono_literals;
using Lifetime = ChannelsFixture;

using test_support::Eventually;

TEST_F(Lifetime, CloseClientChannelEndsTheWaitingPollWithClose) {
  Register("mgr1");
  auto waiting = Poll("mgr1");
  EXPECT_EQ(Call("CloseClientChannel", {"mgr1", "tok"})->Text(), "true");
  EXPECT_EQ(waiting->Text(), kClose);
  EXPECT_EQ(registry->TunnelCount(), 0u);
  EXPECT_TRUE(registry->Channels().empty());
  EXPECT_EQ(Poll("mgr1")->Text(), "error::mgr1");
  EXPECT_FALSE(registry->Broadcast("PelmUpdate", "\"x\""));
}

TEST_F(Lifetime, TunnelClosesWithItsLastCallback) {
  Register("mgr1");
  ASSERT_EQ(Call("RegisterClientCallbackServer", {"mgr1", "cb2", "Chat", "tok"})->Text(), "true");
  auto waiting = Poll("mgr1");
  EXPECT_EQ(Call("UnregisterClientCallback", {"mgr1", "mgr1-cb", "tok"})->Text(), "true");
  EXPECT_FALSE(waiting->Ready());
  EXPECT_FALSE(registry->Broadcast("PelmUpdate", "\"x\"")) << "mgr1 left PelmUpdate";
  EXPECT_EQ(Call("UnregisterClientCallback", {"mgr1", "cb2", "tok"})->Text(), "true");
  EXPECT_EQ(waiting->Text(), kClose);
  EXPECT_EQ(registry->TunnelCount(), 0u);
}

TEST_F(Lifetime, WrongTokenOrUnknownTunnelIsRefusedAndChangesNothing) {
  Register("mgr1");
  registry->Broadcast("PelmUpdate", "\"queued\"");
  struct Case {
    std::string method;
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases{
      {"ConsumeClientChannel", {"PelmUpdate", "mgr1", "cbX", "Chat", "bad", ""}, "PelmUpdate:mgr1"},
      {"ConsumeClientChannel", {"", "mgr1", "", "", "bad", "true"}, ":mgr1"},
      {"ConsumeClientChannelTimeout", {"PelmUpdate", "mgr1", "", "", "bad", "0", "true"}, "PelmUpdate:mgr1"},
      {"CloseClientChannel", {"mgr1", "bad"}, ":mgr1"},
      {"RegisterClientCallbackServer", {"mgr1", "cbX", "Chat", "bad"}, ":mgr1"},
      {"UnregisterClientCallback", {"mgr1", "mgr1-cb", "bad"}, ":mgr1"},
      {"ConsumeClientChannel", {"PelmUpdate", "nobody", "", "", "tok", "true"}, "PelmUpdate:nobody"},
      {"CloseClientChannel", {"nobody", "tok"}, ":nobody"},
      {"UnregisterClientCallback", {"nobody", "cb", "tok"}, ":nobody"},
  };
  for (const auto& c : cases) {
    auto answer = Call(c.method, c.args);
    EXPECT_EQ(answer->Get().kind, Reply::Kind::Error) << c.method;
    EXPECT_EQ(answer->Get().text, c.error) << c.method;
  }
  auto channels = registry->Channels();
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0].callbackIds, (std::vector<std::string>{"mgr1-cb"}));
  EXPECT_EQ(registry->TunnelCount(), 1u);
  EXPECT_EQ(Poll("mgr1")->Text(), Broadcast("\"queued\"")) << "the queue is untouched";

  // Nor does a wrong token replace a waiting poll.
  auto waiting = Poll("mgr1");
  EXPECT_EQ(Poll("mgr1", "bad")->Text(), "error::mgr1");
  EXPECT_FALSE(waiting->Ready());
}

class SmallQueue : public ChannelsFixture {
protected:
  SmallQueue() : ChannelsFixture(remoting::ChannelOptions{.queueLimit = 3, .tunnelTimeout = std::chrono::hours(10)}) {}
};

TEST_F(SmallQueue, OverflowClosesTheTunnelInsteadOfDroppingMessages) {
  Register("mgr1");
  Register("mgr2");
  auto mgr2Poll = Poll("mgr2");  // mgr2 keeps up
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(registry->Broadcast("PelmUpdate", std::to_string(i)));
  EXPECT_EQ(mgr2Poll->Text(), Broadcast("1"));
  EXPECT_EQ(Poll("mgr2")->Text(), Broadcast("2"));

  EXPECT_TRUE(registry->Broadcast("PelmUpdate", "4")) << "mgr2 still receives it";
  auto channels = registry->Channels();
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0].clientIds, (std::vector<std::string>{"mgr2"})) << "mgr1 is closed";

  EXPECT_EQ(Poll("mgr1")->Text(), kClose);
  EXPECT_EQ(Poll("mgr1")->Text(), "error::mgr1") << "closed tunnel is gone";
  EXPECT_EQ(Poll("mgr2")->Text(), Broadcast("3"));
  EXPECT_EQ(Poll("mgr2")->Text(), Broadcast("4"));

  // The client registers again and listens afresh.
  Register("mgr1");
  registry->Broadcast("PelmUpdate", "5");
  EXPECT_EQ(Poll("mgr1")->Text(), Broadcast("5"));
}

TEST_F(SmallQueue, ClosedTunnelStillWantsItsToken) {
  Register("mgr1");
  for (int i = 0; i < 4; ++i) registry->Broadcast("PelmUpdate", "0");
  EXPECT_EQ(Poll("mgr1", "bad")->Text(), "error::mgr1");
  EXPECT_EQ(FirstConsume("mgr1", "cb", "PelmUpdate", "", "bad")->Text(), "error:PelmUpdate:mgr1");
  EXPECT_EQ(Poll("mgr1")->Text(), kClose);
}

TEST_F(Lifetime, TimeoutVariantAnswersTimeoutAndClosesTheTunnel) {
  Register("mgr1");
  auto poll = PollTimeout("mgr1", 1);
  EXPECT_EQ(poll->Text(), "{\"timeout\":true}");
  EXPECT_EQ(registry->TunnelCount(), 0u);
  EXPECT_EQ(Poll("mgr1")->Text(), "error::mgr1");
}

TEST_F(Lifetime, TimeoutVariantDeliversQueuedAndBroadcastMessages) {
  Register("mgr1");
  registry->Broadcast("PelmUpdate", "\"queued\"");
  EXPECT_EQ(PollTimeout("mgr1", 30)->Text(), Broadcast("\"queued\""));
  auto poll = PollTimeout("mgr1", 30);
  EXPECT_FALSE(poll->Ready());
  registry->Broadcast("PelmUpdate", "\"live\"");
  EXPECT_EQ(poll->Text(), Broadcast("\"live\""));
  EXPECT_EQ(registry->TunnelCount(), 1u);

  EXPECT_EQ(PollTimeout("mgr1", 0)->Text(), "{\"timeout\":true}") << "nothing queued, no time to wait";
  EXPECT_EQ(registry->TunnelCount(), 0u);
}

TEST_F(Lifetime, NegativeTimeoutIsRefused) {
  Register("mgr1");
  EXPECT_EQ(PollTimeout("mgr1", -1)->Text(), "error:Timeout must be 0 or more seconds, got -1");
  EXPECT_EQ(registry->TunnelCount(), 1u);
}

// Tunnel time-outs on a clock the test moves: the sweep runs on the real
// timer (every tenth of the time-out), but only the test clock decides.
test_support::TestClock tunnelClock;

class ShortTimeout : public ChannelsFixture {
protected:
  static constexpr std::chrono::milliseconds kTimeout{50};
  ShortTimeout()
      : ChannelsFixture(remoting::ChannelOptions{
            .queueLimit = 1024, .tunnelTimeout = kTimeout, .now = [] { return tunnelClock.Now(); }}) {}
};

TEST_F(ShortTimeout, UnpolledTunnelIsClosedButAWaitingOneStays) {
  Register("idle");
  Register("waiting");
  registry->Broadcast("PelmUpdate", "\"queued\"");  // held for idle, delivered to waiting
  auto waiting = Poll("waiting");
  EXPECT_EQ(waiting->Text(), Broadcast("\"queued\""));
  waiting = Poll("waiting");
  // Closed: no longer listed, its queue freed; its next poll learns of it.
  tunnelClock.Advance(kTimeout);
  ASSERT_TRUE(Eventually([&] {
    auto channels = registry->Channels();
    return channels.size() == 1 && channels[0].clientIds == std::vector<std::string>{"waiting"};
  }));
  EXPECT_EQ(Poll("idle")->Text(), kClose);
  EXPECT_EQ(Poll("idle")->Text(), "error::idle");
  EXPECT_FALSE(waiting->Ready());
  EXPECT_TRUE(registry->Broadcast("PelmUpdate", "\"x\""));
  EXPECT_EQ(waiting->Text(), Broadcast("\"x\""));
  // Not polled again after its answer: it closes, and is forgotten a time-out
  // later.
  tunnelClock.Advance(kTimeout);
  ASSERT_TRUE(Eventually([&] { return registry->Channels().empty(); }));
  EXPECT_EQ(registry->TunnelCount(), 1u);
  tunnelClock.Advance(kTimeout);
  ASSERT_TRUE(Eventually([&] { return registry->TunnelCount() == 0; }));
}

TEST_F(Lifetime, CloseAllAnswersCloseAndEmptiesTheRegistry) {
  Register("mgr1");
  Register("mgr2");
  auto waiting = Poll("mgr1");
  registry->CloseAll();
  EXPECT_EQ(waiting->Text(), kClose);
  EXPECT_EQ(registry->TunnelCount(), 0u);
  EXPECT_TRUE(registry->Channels().empty());
  EXPECT_FALSE(registry->Broadcast("PelmUpdate", "\"x\""));
  EXPECT_EQ(Poll("mgr2")->Text(), "error::mgr2");
  // The registry serves again after a restart of the service.
  Register("mgr3");
  EXPECT_EQ(registry->TunnelCount(), 1u);
}

TEST_F(Lifetime, DestroyedRegistryAnswersCloseEvenAfterIoStopped) {
  Register("mgr1");
  auto waiting = PollTimeout("mgr1", 60);  // with a pending timer
  StopIo();
  registry.reset();
  EXPECT_EQ(waiting->Text(), kClose);
  // Methods still in the table refuse instead of touching a dead registry.
  EXPECT_EQ(Poll("mgr1")->Text(), "error::mgr1");
}

TEST_F(Lifetime, CloseAllLeavesTheIoContextWithoutWork) {
  Register("mgr1");
  PollTimeout("mgr1", 60);
  registry->CloseAll();
  work.reset();
  // run() returns only when no timer is left pending.
  EXPECT_TRUE(Eventually([&] { return io.stopped(); }));
}

// A broadcaster on one thread, a client polling on another: every message
// arrives, once, in order, whatever the interleaving. Fewer messages than the
// queue holds, so the client never falls far enough behind to be closed.
TEST_F(Lifetime, ConcurrentBroadcastsAndPollsLoseNothing) {
  Register("mgr1");
  const int messages = 1000;
  std::thread broadcaster([&] {
    for (int i = 0; i < messages; ++i) registry->Broadcast("PelmUpdate", std::to_string(i));
  });
  int received = 0;
  while (received < messages) {
    const std::string text = Poll("mgr1")->Text();
    if (text != Broadcast(std::to_string(received))) {
      ADD_FAILURE() << "message " << received << " was " << text;
      break;
    }
    ++received;
  }
  broadcaster.join();
  EXPECT_EQ(received, messages);
  EXPECT_FALSE(Poll("mgr1")->Ready());
}

}  // namespace
}  // namespace channels_test
