// Update broadcasts as real clients receive them: browser and desktop
// consumers on the callback channel over HTTP, the log line of every
// broadcast, and the update procedure's errors staying away from callers.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/beast/http/error.hpp>

#include "ChannelConsumer.h"
#include "Eventually.h"
#include "RemoteServer.h"
#include "ServiceFixture.h"

namespace service_test {
namespace {

// The log line written for each "updateneeded" broadcast; the first test expects exactly ten of
// them, one for each call in its first loop.
const std::string SentUpdateNeeded = "PelmServer broadcast sent channel PelmUpdate message \"updateneeded\"";
// The body a consumer receives for the "marker" broadcast. It is compared with what FinishPoll or
// NextMessage returns, to show that nothing was queued ahead of it.
const std::string Marker = BroadcastBody("\"marker\"");

class ServiceBroadcast : public ServiceTest {
protected:
  // A broadcast no operation makes: whatever a consumer receives before it
  // was left over from earlier.
  void SendMarker() {
    // Broadcast runs on the UI thread, and RunOnUiAndWait returns only after it has, so the marker
    // is already sent when SendMarker returns.
    host.RunOnUiAndWait([this] { module->Broadcast("PelmUpdate", "marker"); });
  }
  // The first server's channel registry, which counts tunnels, channels and parked polls.
  remoting::ChannelRegistry& Channels() { return module->DSServer1().Channels(); }
  // Nothing tells a client that its poll has reached its tunnel: the server's
  // count of waiting polls does.
  bool PollsParked(std::size_t count) {
    // Retries the count check through Eventually and returns its verdict, so a false result fails
    // the ASSERT instead of leaving a poll racing the broadcast.
    return test_support::Eventually([&] { return Channels().WaitingCount() == count; });
  }
};

// Registering alone does not broadcast: each loop round expects exactly one message per client,
// not a leftover from registration.
TEST_F(ServiceBroadcast, EachStateChangeReachesBothKindsOfClientOnce) {
  // A '/' inside the tokens, as the path carries it.
  ChannelConsumer browser(Port(), "mgr1", "cb1", ConsumerKind::Browser, "t0k%2Fen");
  ChannelConsumer desktop(Port(), "mgr2", "cb2", ConsumerKind::Desktop, "t0k%2Fen");
  EXPECT_EQ(browser.Register().body, R"({"result":[{"invoke":["cb1",{"created":true},1]}]})");
  EXPECT_EQ(desktop.Register().body, R"({"result":[{"invoke":["cb2",{"created":true},1]}]})");
  // Both callbacks share the single PelmUpdate channel, listed in registration order.
  const auto channels = Channels().Channels();
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0].name, "PelmUpdate");
  EXPECT_EQ(channels[0].callbackIds, (std::vector<std::string>{"cb1", "cb2"}));
  EXPECT_EQ(channels[0].clientIds, (std::vector<std::string>{"mgr1", "mgr2"}));

  HttpTestClient game(Port());
  for (const char* call : {"RegisterPlayer/Ann/a", "RegisterPlayer/Ben/b", "Deal", "NewGame", "PlayCard/1/0",
                           "KillCard/0/0/1", "EndTurn/1", "DeletePlayer/Zed", "StateChange", "PlayCard/9/0"}) {
    // The poll is parked before the call, so the broadcast answers a waiting poll. The desktop
    // client, which is not polling, gets the same message queued.
    browser.StartPoll();
    ASSERT_TRUE(PollsParked(1)) << call;
    game.Call(call);
    EXPECT_EQ(browser.FinishPoll().body, UpdateNeeded) << call;
    EXPECT_EQ(desktop.NextMessage(), UpdateNeeded) << call;  // queued while not polling
  }
  // None of these four calls broadcasts, so neither consumer should have anything queued
  // afterwards.
  for (const char* call : {"Players", "PlayerUpdate/Ann", "PlayerSetClientID/Ann/z", "ServerStatus"})
    game.Call(call);
  // Both parked: each gets the new message, not a second copy of the old one.
  browser.StartPoll();
  desktop.StartPoll();
  ASSERT_TRUE(PollsParked(2));
  // If any earlier message were still queued or delivered twice, FinishPoll would return it here
  // instead of the marker.
  SendMarker();
  EXPECT_EQ(browser.FinishPoll().body, Marker);
  EXPECT_EQ(desktop.FinishPoll().body, Marker);
  // Ten calls in the loop make ten broadcasts, failing ones such as DeletePlayer/Zed included; the
  // four reads and the marker add none.
  EXPECT_EQ(CountLoggedInfo(log, SentUpdateNeeded), 10);
}

TEST_F(ServiceBroadcast, BroadcastsBetweenPollsAreDeliveredInOrderByLaterPolls) {
  ChannelConsumer consumer(Port(), "mgr", "cb");
  consumer.Register();
  HttpTestClient game(Port());
  game.Call("RegisterPlayer/Ann/a");
  // The reset broadcasts "registrationneeded", which lands between the two updates in the expected
  // order.
  ClickReset();
  game.Call("NewGame");

  EXPECT_EQ(consumer.NextMessage(), UpdateNeeded);
  EXPECT_EQ(consumer.NextMessage(), BroadcastBody("\"registrationneeded\""));
  EXPECT_EQ(consumer.NextMessage(), UpdateNeeded);
  // The marker shows that no fourth message was waiting.
  SendMarker();
  EXPECT_EQ(consumer.NextMessage(), Marker);
  EXPECT_TRUE(LoggedInfo(log, "PelmServer broadcast sent channel PelmUpdate message \"registrationneeded\""));
}

TEST_F(ServiceBroadcast, ManyClientsEachReceiveOneUpdatePerChange) {
  constexpr int kClients = 60;
  std::vector<std::unique_ptr<ChannelConsumer>> consumers;
  for (int i = 0; i < kClients; ++i) {
    const auto kind = i % 2 == 0 ? ConsumerKind::Browser : ConsumerKind::Desktop;
    // Every consumer uses callback id "c"; only the manager id tells them apart.
    consumers.push_back(std::make_unique<ChannelConsumer>(Port(), "m" + std::to_string(i), "c", kind));
    consumers.back()->Register();
  }
  HttpTestClient game(Port());
  for (int round = 0; round < 3; ++round) {
    // All 60 polls are started before NewGame, and each must finish with exactly one update per
    // round.
    for (auto& consumer : consumers) consumer->StartPoll();
    game.Call("NewGame");
    for (auto& consumer : consumers) EXPECT_EQ(consumer->FinishPoll().body, UpdateNeeded);
  }
  SendMarker();
  for (auto& consumer : consumers) EXPECT_EQ(consumer->NextMessage(), Marker);
}

TEST_F(ServiceBroadcast, CloseClientChannelEndsAWaitingPoll) {
  ChannelConsumer consumer(Port(), "mgr", "cb");
  consumer.Register();
  consumer.StartPoll();
  ASSERT_TRUE(PollsParked(1));
  HttpTestClient other(Port());
  // Closing by manager id answers the parked poll with a close and removes the tunnel.
  EXPECT_EQ(other.Get("/datasnap/rest/DSAdmin/CloseClientChannel/mgr/secret").body, R"({"result":[true]})");
  EXPECT_EQ(consumer.FinishPoll().body, R"({"result":[{"close":true}]})");
  // The error names only the manager, with nothing before the colon, as a browser poll's refusal
  // does.
  EXPECT_EQ(consumer.Poll().body, R"({"error":":mgr"})") << "the tunnel is gone";
}

// A wrong token is answered with the channel and manager, and the tunnel
// goes on as before.
TEST_F(ServiceBroadcast, WrongTokenIsRefusedAndChangesNothing) {
  const struct {
    ConsumerKind kind;
    std::string manager, error;
  } cases[] = {{ConsumerKind::Browser, "mgrB", R"({"error":":mgrB"})"},
               {ConsumerKind::Desktop, "mgrD", R"({"error":"PelmUpdate:mgrD"})"}};
  for (const auto& c : cases) {
    ChannelConsumer consumer(Port(), c.manager, "cb", c.kind);
    consumer.Register();
    // The poll carries a forged token and is refused with status 500.
    consumer.StartPoll("forged");
    const HttpReply refused = consumer.FinishPoll();
    EXPECT_EQ(refused.status, 500u) << c.manager;
    EXPECT_EQ(refused.body, c.error);

    // A broadcast after the refusal still reaches this consumer, so the refused poll did not close
    // its tunnel.
    HttpTestClient(Port()).Call("StateChange");
    EXPECT_EQ(consumer.NextMessage(), UpdateNeeded) << c.manager;
  }
}

TEST_F(ServiceBroadcast, StopDiscardsEveryTunnel) {
  ChannelConsumer browser(Port(), "mgr", "cb");
  ChannelConsumer desktop(Port(), "mgr2", "cb2", ConsumerKind::Desktop);
  browser.Register();
  desktop.Register();
  browser.StartPoll();
  ASSERT_TRUE(PollsParked(1));
  // The parked poll is still open here, so Stop has to return without waiting for it.
  module->Stop();  // must not wait for the parked poll
  EXPECT_EQ(Channels().TunnelCount(), 0u);
  EXPECT_TRUE(Channels().Channels().empty());
  // The parked poll gets its close, or its connection ends with the
  // listener's: either way at once, never by the client's time-out.
  try {
    EXPECT_EQ(browser.FinishPoll().body, R"({"result":[{"close":true}]})");
  } catch (const boost::system::system_error& e) {
    EXPECT_TRUE(e.code() == boost::beast::http::error::end_of_stream || e.code() == boost::asio::error::eof ||
                e.code() == boost::asio::error::connection_reset)
        << e.code().message();
  }
  ASSERT_TRUE(module->Start());
  // After a restart the status page has no channel section, because no tunnel outlived Stop.
  EXPECT_EQ(module->Status().find("Channel connections"), std::string::npos);

  // The callback id is empty: this client only polls, reusing the old manager id without
  // registering.
  ChannelConsumer again(Port(), "mgr", "", ConsumerKind::Browser);
  const HttpReply refused = again.Poll();  // the old tunnel is gone: register again
  EXPECT_EQ(refused.status, 500u);
  EXPECT_EQ(refused.body, R"({"error":":mgr"})");
}

TEST_F(ServiceBroadcast, BroadcastWithNoListenerIsOnlyLogged) {
  // Nobody is registered, yet the broadcast is still logged.
  host.RunOnUiAndWait([this] { module->Broadcast("PelmUpdate", "updateneeded"); });
  EXPECT_TRUE(LoggedInfo(log, SentUpdateNeeded));
}

TEST_F(ServiceBroadcast, LogLineEscapesTheMessageAsASCIIJson) {
  // A raw UTF-8 é, a newline and quotes, passed to Broadcast directly rather than through the UI
  // thread.
  module->Broadcast("PelmUpdate", "caf\xC3\xA9\n\"x\"");
  EXPECT_TRUE(LoggedInfo(log, "PelmServer broadcast sent channel PelmUpdate message \"caf\\u00E9\\u000A\\\"x\\\"\""));
}

TEST_F(ServiceBroadcast, FailingStatusRebuildIsLoggedAndTheCallerStillSucceeds) {
  ChannelConsumer consumer(Port(), "mgr", "cb");
  consumer.Register();
  HttpTestClient game(Port());
  game.Call("RegisterPlayer/Ann/a");
  {
    // The callback is replaced under GameLock. It throws only for messages starting with "Player
    // Update for", because rfind at position 0 tests for a prefix.
    std::lock_guard<std::recursive_mutex> guard(GameLock);
    GameEngine.SetUpdateCallback([](const std::string& mess) {
      if (mess.rfind("Player Update for", 0) == 0) throw std::runtime_error("listener gave up");
    });
  }
  host.ClearMessages();
  const HttpReply reply = game.Call("StateChange");
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.body, R"({"result":[]})");
  EXPECT_TRUE(LoggedWithObject(log, "PelmEngine StateChange listener gave up", "listener gave up"));
  // The failure goes to the log only; the window sees just the broadcast line.
  EXPECT_EQ(host.Messages(), std::vector<std::string>{"Broadcasting update needed"});
  EXPECT_EQ(consumer.NextMessage(), UpdateNeeded);  // the registration's
  EXPECT_EQ(consumer.NextMessage(), UpdateNeeded);  // went out before the rebuild failed
}

TEST_F(ServiceBroadcast, WithoutAHostUpdatesRunOnTheCallerAndMessagesAreOnlyLogged) {
  // With no host attached, updates run on the calling thread, and window messages go to the log
  // alone.
  module->AttachHost(nullptr);
  ChannelConsumer consumer(Port(), "mgr", "cb");
  consumer.Register();
  HttpTestClient game(Port());
  EXPECT_EQ(game.Call("RegisterPlayer/Ann/a").body, R"({"result":["0"]})");
  EXPECT_EQ(consumer.NextMessage(), UpdateNeeded);
  EXPECT_TRUE(LoggedInfo(log, "PelmServer Registering player Ann id 0 a"));
  EXPECT_TRUE(LoggedInfo(log, "PelmServer Broadcasting update needed"));
  // The detached host receives nothing.
  EXPECT_TRUE(host.Messages().empty());
  std::lock_guard<std::recursive_mutex> guard(GameLock);
  // The status page was rebuilt without a UI thread and shows the name in uppercase.
  EXPECT_NE(GameEngine.StatusText().find("<li>0 ANN:a</li>"), std::string::npos);
}

}  // namespace
}  // namespace service_test
