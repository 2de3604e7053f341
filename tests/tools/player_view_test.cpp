/*
 * Checks ParsePlayerView on documents built by ViewBuilder and on raw text: each part is read into
 * PlayerView, and anything outside the documented form throws ViewError.
 */
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include "PlayerView.h"
#include "ViewBuilder.h"

namespace {
PlayerView Parse(const std::string& json) {
  rapidjson::Document d;
  d.Parse(json.c_str());
  return ParsePlayerView(d);
}
}  // namespace

TEST(PlayerView, ReadsEveryPartOfTheDocument) {
  auto view = ViewBuilder().Loser("Ann is Pelm!").Seat("Ann", {4, 9}).Seat("bob", {}, 1).Table(20, 22).Table(33)
                  .Current("bob").Trump(7).Dead(4).Remaining(11).View();
  EXPECT_EQ(view.loser, "Ann is Pelm!");
  ASSERT_EQ(view.seats.size(), 2u);
  // keyName is the upper-cased name written by ViewBuilder; displayName keeps the original case.
  EXPECT_EQ(view.seats[0].keyName, "ANN");
  EXPECT_EQ(view.seats[0].hand, (std::vector<int>{4, 9}));
  EXPECT_EQ(view.seats[1].keyName, "BOB");
  EXPECT_EQ(view.seats[1].displayName, "bob");
  EXPECT_EQ(view.seats[1].id, 1);
  EXPECT_EQ(view.seats[1].mode, SeatMode::Defending);
  ASSERT_EQ(view.table.size(), 2u);
  EXPECT_EQ(view.table[0].killingCard, 22);
  // A killingcard of -1 means the card is not killed.
  EXPECT_FALSE(view.table[1].Killed());
  EXPECT_EQ(view.tableTotal, 3);
  EXPECT_EQ(view.NumKilled(), 1);
  EXPECT_EQ(view.cardsRemaining, 11);
  EXPECT_EQ(view.cardsDead, 4);
  EXPECT_EQ(view.TrumpSuit(), 0);
  // CurrentSeat points into view.seats itself, not at a copy.
  EXPECT_EQ(view.CurrentSeat(), &view.seats[1]);
}

TEST(PlayerView, AnEmptyTableWithoutPlayersHasNoCurrentPlayer) {
  // Seats come only from "player…" keys, so a document without them has no seats and no current
  // player.
  auto view = Parse(R"({"inplay":{"count":"0","totalcount":"0","cards":[]},"cardsremaining":"52",)"
                    R"("cardsdead":"0","trumpcard":"0","trumpcarddescription":"two of clubs [0]"})");
  EXPECT_TRUE(view.seats.empty());
  EXPECT_EQ(view.CurrentSeat(), nullptr);
  EXPECT_FALSE(view.loser.has_value());
}

TEST(PlayerView, RejectsDocumentsNotOfTheDocumentedForm) {
  // In order: a top-level array, no inplay, a number where a string belongs, a non-numeric string,
  // cards given as an object, and a seat with mode 7 and no name field.
  const char* bad[] = {
      R"([])",
      R"({"cardsremaining":"52","cardsdead":"0","trumpcard":"0"})",                                   // no inplay
      R"({"inplay":{"count":"0","totalcount":"0","cards":[]},"cardsremaining":52,"cardsdead":"0","trumpcard":"0"})",
      R"({"inplay":{"count":"0","totalcount":"0","cards":[]},"cardsremaining":"5x","cardsdead":"0","trumpcard":"0"})",
      R"({"inplay":{"count":"0","totalcount":"0","cards":{}},"cardsremaining":"5","cardsdead":"0","trumpcard":"0"})",
      R"({"playerX":{"displayname":"X","id":"0","mode":"7","hand":{"count":"0","totalcount":"0","cards":[]}},)"
      R"("inplay":{"count":"0","totalcount":"0","cards":[]},"cardsremaining":"5","cardsdead":"0","trumpcard":"0"})",
  };
  for (const char* json : bad) EXPECT_THROW(Parse(json), ViewError) << json;
}
