// Tunnels created by a first consume, and broadcasts delivered by later
// polls: in order, once, to every tunnel on the channel.

#include <algorithm>
#include <string>
#include <vector>

#include "ChannelsFixture.h"

namespace channels_test {
namespace {

using Delivery = ChannelsFixture;

// A first consume answers at once, with created and a count of 1, instead of parking.
TEST_F(Delivery, FirstConsumeCreatesTheTunnelAndAnswersAtOnce) {
  auto first = FirstConsume("mgr1", "cb1");
  ASSERT_TRUE(first->Ready());
  EXPECT_EQ(first->Get().kind, Reply::Kind::Result);
  EXPECT_EQ(first->Text(), "{\"invoke\":[\"cb1\",{\"created\":true},1]}");
  EXPECT_EQ(registry->TunnelCount(), 1u);
}

// The callback id c"b\1 and the channel name Oth"er must come back JSON-escaped, both in the
// created answer and in the channel field of a broadcast.
TEST_F(Delivery, CallbackIdsAndChannelNamesAreEscapedInAnswers) {
  EXPECT_EQ(FirstConsume("mgr1", "c\"b\\1", "PelmUpdate", "Oth\"er")->Text(),
            "{\"invoke\":[\"c\\\"b\\\\1\",{\"created\":true},1]}");
  ASSERT_TRUE(registry->Broadcast("Oth\"er", "\"x\""));
  EXPECT_EQ(Poll("mgr1")->Text(), "{\"broadcast\":[\"x\",1],\"channel\":\"Oth\\\"er\"}");
}

// Three broadcasts queue up and come back one per poll in order; a fourth poll parks, and a Count
// of 1 shows it was answered once.
TEST_F(Delivery, BroadcastsBetweenPollsArriveInOrderOnce) {
  Register("mgr1");
  EXPECT_TRUE(registry->Broadcast("PelmUpdate", "\"one\""));
  EXPECT_TRUE(registry->Broadcast("PelmUpdate", "\"two\""));
  EXPECT_TRUE(registry->Broadcast("PelmUpdate", "{\"n\":3}"));
  EXPECT_EQ(Poll("mgr1")->Text(), Broadcast("\"one\""));
  EXPECT_EQ(Poll("mgr1")->Text(), Broadcast("\"two\""));
  EXPECT_EQ(Poll("mgr1")->Text(), Broadcast("{\"n\":3}"));
  auto next = Poll("mgr1");
  EXPECT_FALSE(next->Ready()) << "the queue is empty: the poll waits";
  EXPECT_TRUE(registry->Broadcast("PelmUpdate", "\"four\""));
  EXPECT_EQ(next->Text(), Broadcast("\"four\""));
  EXPECT_EQ(next->Count(), 1);
}

TEST_F(Delivery, ParkedPollIsCompletedByTheNextBroadcast) {
  Register("mgr1");
  auto poll = Poll("mgr1");
  EXPECT_FALSE(poll->Ready());
  // Broadcast returns false when no tunnel listens on the channel.
  EXPECT_FALSE(registry->Broadcast("Elsewhere", "\"x\"")) << "nobody listens there";
  EXPECT_FALSE(poll->Ready());
  EXPECT_TRUE(registry->Broadcast("PelmUpdate", "\"updateneeded\""));
  EXPECT_EQ(poll->Text(), "{\"broadcast\":[\"updateneeded\",1]}");
}

TEST_F(Delivery, ABroadcastWithNoListenerIsNotKeptForLater) {
  // The early message finds no tunnel and is dropped, so the poll parks and gets only the late
  // one.
  EXPECT_FALSE(registry->Broadcast("PelmUpdate", "\"early\""));
  Register("mgr1");
  auto poll = Poll("mgr1");
  EXPECT_FALSE(poll->Ready());
  registry->Broadcast("PelmUpdate", "\"late\"");
  EXPECT_EQ(poll->Text(), Broadcast("\"late\""));
}

// Even-numbered tunnels are parked at the broadcast and odd ones are between polls; mgr0's second
// callback on PelmUpdate must still give it only one copy.
TEST_F(Delivery, EveryTunnelGetsExactlyOneCopy) {
  const int tunnels = 40;
  for (int i = 0; i < tunnels; ++i) Register("mgr" + std::to_string(i));
  // A second callback of mgr0 on the same channel must not double its copy.
  ASSERT_EQ(Call("RegisterClientCallbackServer", {"mgr0", "extra", "PelmUpdate", "tok"})->Text(), "true");

  std::vector<AnswerPtr> parked;
  for (int i = 0; i < tunnels; i += 2) parked.push_back(Poll("mgr" + std::to_string(i)));
  EXPECT_TRUE(registry->Broadcast("PelmUpdate", "\"updateneeded\""));
  for (auto& poll : parked) {
    EXPECT_EQ(poll->Text(), Broadcast("\"updateneeded\""));
    EXPECT_EQ(poll->Count(), 1);
  }
  // Those that were between polls find it queued, once.
  for (int i = 0; i < tunnels; ++i) {
    const std::string manager = "mgr" + std::to_string(i);
    if (i % 2 == 1) {
      EXPECT_EQ(Poll(manager)->Text(), Broadcast("\"updateneeded\"")) << manager;
    }
    // After its one copy every tunnel's queue is empty, so a further poll parks.
    EXPECT_FALSE(Poll(manager)->Ready()) << manager << " got a second copy";
  }
}

TEST_F(Delivery, SecondaryChannelsNameThemselves) {
  Register("mgr1", "Chat, Scores");
  Register("mgr2");
  EXPECT_TRUE(registry->Broadcast("Scores", "[1,2]"));
  EXPECT_TRUE(registry->Broadcast("PelmUpdate", "\"u\""));
  // Messages on a secondary channel name it in a channel field; PelmUpdate messages carry no such
  // field.
  EXPECT_EQ(Poll("mgr1")->Text(), "{\"broadcast\":[[1,2],1],\"channel\":\"Scores\"}");
  EXPECT_EQ(Poll("mgr1")->Text(), Broadcast("\"u\""));
  EXPECT_EQ(Poll("mgr2")->Text(), Broadcast("\"u\"")) << "mgr2 does not listen on Scores";
  EXPECT_FALSE(Poll("mgr2")->Ready());
}

TEST_F(Delivery, TunnelIsFoundByManagerIdAloneAndChannelNameIsIgnoredLater) {
  Register("mgr1");
  registry->Broadcast("PelmUpdate", "\"x\"");
  // The arguments are channel, manager, callback, secondary channels, token and "true"; the tunnel
  // is found through mgr1 alone.
  EXPECT_EQ(Call("ConsumeClientChannel", {"SomethingElse", "mgr1", "", "", "tok", "true"})->Text(), Broadcast("\"x\""));
}

TEST_F(Delivery, SecondConsumeReplacesTheWaitingOne) {
  Register("mgr1");
  auto first = Poll("mgr1");
  auto second = Poll("mgr1");
  // The parked poll is ended with tunnel_replaced, and a Count of 1 later shows the broadcast did
  // not answer it a second time.
  EXPECT_EQ(first->Get().kind, Reply::Kind::Error);
  EXPECT_EQ(first->Text(), "error:tunnel_replaced");
  EXPECT_FALSE(second->Ready());
  registry->Broadcast("PelmUpdate", "\"x\"");
  EXPECT_EQ(second->Text(), Broadcast("\"x\""));
  EXPECT_EQ(first->Count(), 1);

  // The replacing poll answers at once when something is queued.
  auto third = Poll("mgr1");
  registry->Broadcast("PelmUpdate", "\"y\"");  // completes third
  registry->Broadcast("PelmUpdate", "\"z\"");  // queued
  EXPECT_EQ(third->Text(), Broadcast("\"y\""));
  EXPECT_EQ(Poll("mgr1")->Text(), Broadcast("\"z\""));
}

TEST_F(Delivery, ConsumeOfAnotherCallbackJoinsTheExistingTunnel) {
  Register("mgr1");
  auto waiting = Poll("mgr1");
  // A consume with a new callback id for an existing manager answers created, but adds to the same
  // tunnel.
  EXPECT_EQ(FirstConsume("mgr1", "cb2", "Chat")->Text(), Created("cb2"));
  EXPECT_FALSE(waiting->Ready()) << "adding a callback leaves the waiting poll alone";
  EXPECT_EQ(registry->TunnelCount(), 1u);
  registry->Broadcast("Chat", "\"hi\"");
  EXPECT_EQ(waiting->Text(), "{\"broadcast\":[\"hi\",1],\"channel\":\"Chat\"}");
}

TEST_F(Delivery, BroadcastRefusesTextThatIsNotOneJsonValue) {
  Register("mgr1");
  // Bare text and two values in a row are both refused by throwing, and nothing reaches the queue.
  EXPECT_THROW(registry->Broadcast("PelmUpdate", "updateneeded"), std::invalid_argument);
  EXPECT_THROW(registry->Broadcast("PelmUpdate", "\"a\" \"b\""), std::invalid_argument);
  auto poll = Poll("mgr1");
  EXPECT_FALSE(poll->Ready()) << "nothing was queued";
}

TEST_F(Delivery, ChannelsListCallbacksAndClientsInOrderOfRegistration) {
  EXPECT_TRUE(registry->Channels().empty());
  ASSERT_EQ(FirstConsume("k1", "cb1", "PelmUpdate", "Chat")->Text(), Created("cb1"));
  // For k2, Scores is the primary channel and PelmUpdate a secondary one; channels are listed in
  // order of first use, so Scores comes after Chat.
  ASSERT_EQ(FirstConsume("k2", "cb2", "Scores", "PelmUpdate")->Text(), Created("cb2"));
  ASSERT_EQ(Call("RegisterClientCallbackServer", {"k1", "cb3", "PelmUpdate", "tok"})->Text(), "true");

  auto channels = registry->Channels();
  ASSERT_EQ(channels.size(), 3u);
  EXPECT_EQ(channels[0].name, "PelmUpdate");
  // Callbacks are grouped by tunnel in tunnel order, then by registration: cb3 of k1 precedes cb2
  // of k2, although cb3 was registered later.
  EXPECT_EQ(channels[0].callbackIds, (std::vector<std::string>{"cb1", "cb3", "cb2"}));
  EXPECT_EQ(channels[0].clientIds, (std::vector<std::string>{"k1", "k2"}));
  EXPECT_EQ(channels[1].name, "Chat");
  EXPECT_EQ(channels[1].callbackIds, (std::vector<std::string>{"cb1"}));
  EXPECT_EQ(channels[1].clientIds, (std::vector<std::string>{"k1"}));
  EXPECT_EQ(channels[2].name, "Scores");
  EXPECT_EQ(channels[2].clientIds, (std::vector<std::string>{"k2"}));

  // Unregistering cb1 leaves Chat without callbacks, so it is no longer listed.
  ASSERT_EQ(Call("UnregisterClientCallback", {"k1", "cb1", "tok"})->Text(), "true");
  channels = registry->Channels();
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[0].callbackIds, (std::vector<std::string>{"cb3", "cb2"}));
  EXPECT_EQ(channels[1].name, "Scores");
  // Chat has no callbacks left, so a broadcast there finds no listener.
  EXPECT_FALSE(registry->Broadcast("Chat", "\"x\""));
}

}  // namespace
}  // namespace channels_test
