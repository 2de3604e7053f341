// Many clients changing the game at once while the UI thread deals, as the
// Deal button does: GameLock is taken on both sides and every state change
// waits for the UI thread, so a lock held across that wait would hang here.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ServiceFixture.h"

namespace service_test {
namespace {

// Every card is in exactly one place: a hand, the table (with its killing
// cards), the boneyard or the deck.
int CardsAccountedFor() {
  std::lock_guard<std::recursive_mutex> guard(GameLock);
  int total = GameEngine.CardDeck().CardsRemaining() + GameEngine.CardsInPlay().TotalCards() +
              GameEngine.BoneYard().TotalCards();
  for (int seat = 0; seat < GameEngine.Players().Count(); ++seat)
    total += GameEngine.Players()[seat].Cards().Count();
  return total;
}

// A move that the engine may well accept: the current player's first card,
// or the defender's first card on the first table card.
std::string LikelyMove(std::mt19937& rng) {
  std::lock_guard<std::recursive_mutex> guard(GameLock);
  const int seat = GameEngine.CurrentPlayer();
  const TCardsInPlay& hand = GameEngine.Players()[seat].Cards();
  const std::string who = std::to_string(seat);
  switch (rng() % 7) {
    case 0: return "EndTurn/" + who;
    case 1: return "PlayerUpdate/Ann";
    case 2: return "Players";
    case 3: return rng() % 4 == 0 ? "NewGame" : "RegisterPlayer/Ben/b";
    default: break;
  }
  if (hand.Count() == 0) return "EndTurn/" + who;
  const std::string card = std::to_string(hand[static_cast<int>(rng() % hand.Count())].Card);
  if (GameEngine.CurrentMode() == TPlayMode::pmDefending && GameEngine.CardsInPlay().Count() > 0)
    return "KillCard/" + who + "/" + card + "/" + std::to_string(GameEngine.CardsInPlay()[0].Card);
  return "PlayCard/" + who + "/" + card;
}

using ServiceConcurrency = ServiceTest;

TEST_F(ServiceConcurrency, ManyClientsAndTheDealButtonTogether) {
  {
    HttpTestClient setup(Port());
    for (const char* name : {"Ann", "Ben", "Cid"}) setup.Call(std::string("RegisterPlayer/") + name + "/c");
    setup.Call("Deal");
  }
  constexpr int kClients = 8;
  constexpr int kCallsEach = 40;
  std::atomic<int> answered{0};
  std::atomic<int> refusedCalls{0};
  std::atomic<bool> clientsDone{false};
  std::atomic<int> badCounts{0};

  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      HttpTestClient client(Port());
      std::mt19937 rng(static_cast<unsigned>(i));
      for (int k = 0; k < kCallsEach; ++k) {
        const HttpReply reply = client.Call(LikelyMove(rng));
        (reply.status == 200 ? answered : refusedCalls)++;
      }
    });
  }
  std::thread dealer([&] {
    while (!clientsDone) {
      host.RunOnUiAndWait([&] {
        if (CardsAccountedFor() != 52) ++badCounts;
      });
      ClickDeal();
    }
  });
  for (std::thread& t : clients) t.join();
  clientsDone = true;
  dealer.join();

  EXPECT_EQ(answered.load(), kClients * kCallsEach);
  EXPECT_EQ(refusedCalls.load(), 0);
  EXPECT_EQ(badCounts.load(), 0);
  EXPECT_EQ(CardsAccountedFor(), 52);
  EXPECT_GE(CountOf(host.Messages(), "Broadcasting update needed"), 1);
}

// However simultaneous changes interleave, the page that
// each caller's reply follows already shows that caller's change.
TEST_F(ServiceConcurrency, StoredPageShowsEveryChangeOnceItsCallersHaveTheirReplies) {
  std::vector<std::thread> clients;
  std::vector<std::string> pagesSeen(MaxPlayers);
  for (int i = 0; i < MaxPlayers; ++i) {
    clients.emplace_back([this, i, &pagesSeen] {
      HttpTestClient client(Port());
      client.Call("RegisterPlayer/P" + std::to_string(i) + "/c" + std::to_string(i));
      const HttpReply status = client.Call("ServerStatus");
      pagesSeen[static_cast<std::size_t>(i)] = status.body;
    });
  }
  for (std::thread& t : clients) t.join();
  for (int i = 0; i < MaxPlayers; ++i) {
    const std::string item = " P" + std::to_string(i) + ":c" + std::to_string(i) + "</li>";
    EXPECT_NE(pagesSeen[static_cast<std::size_t>(i)].find(item), std::string::npos) << item;
  }
  EXPECT_EQ(CountOf(host.Messages(), "Broadcasting update needed"), MaxPlayers);
}

// Players and PlayerUpdate may run on an I/O thread, which never waits for
// GameLock: while the UI thread holds the lock, the call waits on a worker
// instead, other clients are served meanwhile, the reply is the usual one, and
// PlayerUpdate's effects happen once, not once per thread it was tried on.
TEST_F(ServiceConcurrency, QuickReadersWhileTheUiThreadHoldsGameLock) {
  HttpTestClient client(Port());
  client.Call("RegisterPlayer/Ann/a");
  for (const std::string method : {"Players", "PlayerUpdate/Ann"}) {
    SCOPED_TRACE(method);
    const HttpReply before = client.Call(method);
    ASSERT_EQ(before.status, 200);
    const int updatesBefore = CountLoggedInfo(log, "Player Update for Ann");

    std::promise<void> locked;
    std::promise<void> release;
    host.QueueOnUi([&] {
      std::lock_guard<std::recursive_mutex> guard(GameLock);
      locked.set_value();
      release.get_future().wait_for(std::chrono::seconds(10));
    });
    locked.get_future().wait();
    client.Send("GET", "/datasnap/rest/TServerMethods1/" + method);
    HttpTestClient other(Port());
    EXPECT_EQ(other.Get("/elsewhere").status, 404);
    release.set_value();
    const HttpReply during = client.Receive();
    EXPECT_EQ(during.status, 200);
    EXPECT_EQ(during.body, before.body);
    EXPECT_EQ(CountLoggedInfo(log, "Player Update for Ann") - updatesBefore,
              method == "Players" ? 0 : 1);
  }
}

}  // namespace
}  // namespace service_test
