/*
 * Tests for players, their hands, seat rotation, name lookup, locale-aware uppercasing, and the
 * players' JSON documents and fingerprint. NewPlayer and Seated build tables the way the engine
 * would: Name is the uppercased display name, and each player's id equals its seat. The Next cases
 * trace how the cursor skips empty hands and wraps, including a cursor left beyond the last seat.
 * Lookups return ids, and ids stay fixed when seats shift after a Delete. The fingerprint test
 * checks that every field visible in the document also moves the fingerprint.
 */
#include <clocale>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "JsonText.h"
#include "UpperCaseName.h"
#include "uPelmEngine.h"

namespace {

std::unique_ptr<TPlayer> NewPlayer(const std::string& displayName) {
  auto player = std::make_unique<TPlayer>();
  player->DisplayName = displayName;
  // Uses the one-argument form, which follows the process locale; Exists compares queries against
  // this Name.
  player->Name = UpperCaseName(displayName);
  return player;
}

// Seats players with the given hand sizes (ids = seats) and sets the cursor.
TPlayers Seated(const std::vector<int>& handSizes, int cursor) {
  TPlayers players;
  for (std::size_t seat = 0; seat < handSizes.size(); ++seat) {
    auto player = NewPlayer("P" + std::to_string(seat));
    // Cards are numbered 0..n-1 with owner 0; only the hand sizes matter to Next.
    for (int c = 0; c < handSizes[seat]; ++c) player->Cards().Add(TCardInPlay(c, 0));
    players.AddPlayer(std::move(player), static_cast<std::int32_t>(seat));
  }
  // The cursor is set after seating and may point past the last seat, as in the last two Next
  // cases.
  players.SetCurrent(cursor);
  return players;
}

TEST(Player, IdFollowsIntoTheHand) {
  TPlayer player;
  EXPECT_EQ(player.ID(), -1);
  EXPECT_EQ(player.Cards().Owner(), -1);
  EXPECT_EQ(player.Mode, TPlayMode::pmSending);
  player.SetID(4);
  // SetID also sets the owner of the hand.
  EXPECT_EQ(player.Cards().Owner(), 4);
  player.Cards().AddCard(TCardInPlay(9, 1), true);
  // The card was made with owner 1, but it takes the hand's owner once added.
  EXPECT_EQ(player.Cards()[0].Owner, 4);
}

TEST(Player, PlayedCardRemovesOnlyTheFirstEntry) {
  TPlayer player;
  player.Cards().Add(TCardInPlay(3, 0));
  player.Cards().Add(TCardInPlay(7, 0));
  player.Cards().Add(TCardInPlay(3, 1));
  EXPECT_TRUE(player.HasCard(3));
  EXPECT_FALSE(player.HasCard(8));
  EXPECT_FALSE(player.PlayedCard(8));
  EXPECT_EQ(player.Cards().Count(), 3);
  // Only the first 3, with owner 0, goes; the later 3, with owner 1, stays, so the hand reads
  // [7,3] and its second entry keeps owner 1.
  EXPECT_TRUE(player.PlayedCard(3));
  EXPECT_EQ(player.Cards().AsString(), "[7,3]");
  EXPECT_EQ(player.Cards()[1].Owner, 1);
  EXPECT_TRUE(player.HasCard(3));
}

TEST(Player, KillingCardsAreNotHeld) {
  TPlayer player;
  player.Cards().Add(TCardInPlay(3, 0));
  player.Cards().Kill(3, 4, 1);
  // Card 4 appears only as a killing card recorded against card 3, so it is not held.
  EXPECT_FALSE(player.HasCard(4));
}

struct NextCase {
  std::vector<int> handSizes;
  int cursor;
  std::vector<int> expected;  // results of successive Next calls
};

TEST(Players, NextSeat) {
  const NextCase cases[] = {
      {{2, 0, 0, 5}, 0, {3, 0, 3}},  // skips empty hands, wraps around
      {{0, 0, 4}, 2, {2}},           // nobody else holds cards: the cursor stays
      {{0, 0, 0}, 0, {0}},           // all hands empty
      {{0}, 0, {0}},                 // a single empty seat
      {{3}, 0, {0}},                 // a single seat with cards
      {{1, 1, 1}, 1, {2, 0, 1}},     // plain rotation
      {{1, 0, 1}, 5, {0, 2}},        // cursor left beyond the last seat
      {{0, 0}, 7, {7}},              // beyond the last seat and nobody holds cards
  };
  // For {2,0,0,5} from cursor 0, Next skips empty seats 1 and 2 to reach 3, wraps to 0, then goes
  // back to 3. When no other seat holds cards, the cursor stays even when it is out of range, as
  // with 7.
  for (const auto& c : cases) {
    TPlayers players = Seated(c.handSizes, c.cursor);
    std::vector<int> results;
    for (std::size_t i = 0; i < c.expected.size(); ++i) results.push_back(players.Next());
    EXPECT_EQ(results, c.expected) << "first case cursor " << c.cursor << ", seats "
                                   << c.handSizes.size();
    // Next moves the cursor, so Current equals the last result.
    EXPECT_EQ(players.Current(), c.expected.back());
  }
}

TEST(Players, NextOnAnEmptyTableRaises) {
  TPlayers players;
  // An empty table raises instead of returning the cursor.
  EXPECT_THROW(players.Next(), EListOutOfRange);
}

TEST(Players, FirstIgnoresTheHands) {
  TPlayers players = Seated({0, 3}, 1);
  // First returns seat 0 even if that hand is empty, and it moves the cursor there. On an empty
  // table it returns 0 without raising.
  EXPECT_EQ(players.First(), 0);
  EXPECT_EQ(players.Current(), 0);
  TPlayers nobody;
  EXPECT_EQ(nobody.First(), 0);
}

TEST(Players, SeatReadOutsideTheTableRaises) {
  TPlayers players = Seated({1, 1}, 0);
  EXPECT_THROW((void)players[2], EListOutOfRange);
  EXPECT_THROW((void)players[-1], EListOutOfRange);
  EXPECT_THROW(players.Delete(2), EListOutOfRange);
  EXPECT_EQ(players[1].ID(), 1);
}

TEST(Players, ExistsAnswersTheIdNotTheSeat) {
  TPlayers players;
  EXPECT_EQ(players.Exists("ALICE"), -1);
  EXPECT_EQ(players.Exists(""), -1);
  players.AddPlayer(NewPlayer("Alice"), 0);
  players.AddPlayer(NewPlayer("Bob"), 1);
  players.AddPlayer(NewPlayer("Carol"), 2);
  // The query is uppercased and must match Name exactly, so case is ignored but trailing blanks
  // are not.
  EXPECT_EQ(players.Exists("alice"), 0);
  EXPECT_EQ(players.Exists("aLiCe"), 0);
  EXPECT_EQ(players.Exists("alice "), -1) << "blanks count";
  EXPECT_EQ(players.Exists("dave"), -1);
  // Carol moves to seat 1 and keeps id 2. Exists returns 2, SeatOfID maps that id back to seat 1,
  // and the deleted id 1 gives -1.
  players.Delete(1);
  EXPECT_EQ(players.Exists("carol"), 2);
  EXPECT_EQ(players.SeatOfID(2), 1);
  EXPECT_EQ(players.SeatOfID(1), -1);
}

TEST(Players, EmptyNameMatchesAnEmptyName) {
  TPlayers players;
  players.AddPlayer(NewPlayer(""), 0);
  EXPECT_EQ(players.Exists(""), 0);
}

TEST(Players, ExistsWithNonAsciiNames) {
  TPlayers players;
  players.AddPlayer(NewPlayer("José"), 0);
  players.AddPlayer(NewPlayer("Straße"), 1);
  players.AddPlayer(NewPlayer("Ørjan"), 2);
  EXPECT_EQ(players[0].Name, "JOSÉ");
  EXPECT_EQ(players.Exists("josé"), 0);
  EXPECT_EQ(players.Exists("JOSÉ"), 0);
  EXPECT_EQ(players.Exists("jose"), -1) << "no accent folding";
  // Straße uppercases to STRASSE, so the query STRASSE finds it, while accents are not folded.
  EXPECT_EQ(players.Exists("STRASSE"), 1) << "full case mapping of ß";
  EXPECT_EQ(players.Exists("ørjan"), 2);
}

struct UpperCase {
  const char* name;
  const char* locale;
  const char* upper;
};

TEST(UpperCaseName, LocaleAwareMapping) {
  const UpperCase cases[] = {
      {"straße", "C", "STRASSE"},
      {"é", "POSIX", "É"},
      {"alice", "C.UTF-8", "ALICE"},
      {"istanbul", "tr_TR.UTF-8", "İSTANBUL"},  // the ASCII shortcut must not apply
      {"ılık", "tr_TR.UTF-8", "ILIK"},
      {"istanbul", "az_AZ", "İSTANBUL"},
      {"istanbul", "en_US.UTF-8", "ISTANBUL"},
      {"istanbul", "de_DE@euro", "ISTANBUL"},
      {"ǆ", "C", "Ǆ"},
      {"Bob 42_x", "C", "BOB 42_X"},
      {"", "C", ""},
  };
  // The two-argument form takes the locale name. In the Turkish and Azerbaijani locales, i maps to
  // dotted İ, while the English and German ones give I.
  for (const auto& c : cases)
    EXPECT_EQ(UpperCaseName(c.name, c.locale), c.upper) << c.name << " under " << c.locale;
}

TEST(UpperCaseName, InvalidUtf8IsReplacedNotFatal) {
  // The lone \xff and the truncated \xC3 each become U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(UpperCaseName("a\xff", "C"), "A\xEF\xBF\xBD");
  EXPECT_EQ(UpperCaseName("\xC3", "tr_TR"), "\xEF\xBF\xBD");
}

// The one-argument form follows the process locale. Needs the Turkish locale
// to be generated on the machine.
TEST(UpperCaseName, FollowsTheProcessLocale) {
  // The locale is saved before LC_CTYPE is switched, so it can be restored.
  const std::string saved = ProcessLocaleName();
  if (std::setlocale(LC_CTYPE, "tr_TR.UTF-8") == nullptr)
    GTEST_SKIP() << "locale tr_TR.UTF-8 is not installed on this machine";
  const std::string upper = UpperCaseName("i");
  // Restored before checking, so the next line runs under the original locale, which is expected
  // to map i to plain I.
  std::setlocale(LC_CTYPE, saved.c_str());
  EXPECT_EQ(upper, "İ");
  EXPECT_EQ(UpperCaseName("i"), "I");
}

TEST(Players, Documents) {
  TPlayers players;
  rapidjson::Document doc;
  // A table with no players gives an empty object.
  EXPECT_EQ(JSONToCompactText(players.ToJSON(doc.GetAllocator())), "{}");

  auto alice = NewPlayer("Alice");
  alice->ClientID = "client-1";
  alice->Cards().Add(TCardInPlay(36, 0));
  players.AddPlayer(std::move(alice), 0);
  players.AddPlayer(NewPlayer("Bob"), 1);
  // pmOther shows as mode "2", and Alice's default pmSending as "0". Every value is written as a
  // string, and the -1 killing card shows "nil".
  players[1].Mode = TPlayMode::pmOther;
  const std::string aliceDoc =
      R"({"name":"ALICE","displayname":"Alice","id":"0","mode":"0","hand":{"count":"1",)"
      R"("totalcount":"1","cards":[{"owner":"0","card":"36","carddescription":)"
      R"("queen of hearts [36]","killingcard":"-1","killingcardowner":"0",)"
      R"("killingcarddescription":"nil"}]}})";
  const std::string bobDoc =
      R"({"name":"BOB","displayname":"Bob","id":"1","mode":"2","hand":{"count":"0",)"
      R"("totalcount":"0","cards":[]}})";
  EXPECT_EQ(JSONToCompactText(players[0].ToJSON(doc.GetAllocator())), aliceDoc);
  // The players document repeats the "player" key once per seat, in seat order, which relies on
  // compact text keeping repeated keys.
  EXPECT_EQ(JSONToCompactText(players.ToJSON(doc.GetAllocator())),
            "{\"player\":" + aliceDoc + ",\"player\":" + bobDoc + "}");
}

}  // namespace

namespace {

// The document only supplies the allocator, and it lives until the text has been built.
std::string PlayersText(const TPlayers& players) {
  rapidjson::Document document;
  return JSONToCompactText(players.ToJSON(document.GetAllocator()));
}

}  // namespace

// Each field the players document shows changes the fingerprint with it,
// also where a field's bytes could shift into its neighbour's.
TEST(Players, FingerprintFollowsEveryFieldOfTheDocument) {
  // Each entry edits one field of the table seated {2,1}. In "name bytes moved", Name "P0" and
  // DisplayName "P0" become "P" and "0P0"; both pairs join to "P0P0", so the fingerprint has to
  // keep fields apart.
  const std::vector<std::pair<const char*, std::function<void(TPlayers&)>>> changes = {
      {"name", [](TPlayers& p) { p[0].Name = "P"; }},
      {"name bytes moved to display name", [](TPlayers& p) { p[0].Name = "P"; p[0].DisplayName = "0P0"; }},
      {"display name", [](TPlayers& p) { p[1].DisplayName = "someone"; }},
      {"id", [](TPlayers& p) { p[1].SetID(7); }},
      {"mode", [](TPlayers& p) { p[0].Mode = TPlayMode::pmDefending; }},
      {"card", [](TPlayers& p) { p[0].Cards()[0].Card = 40; }},
      {"owner", [](TPlayers& p) { p[0].Cards()[1].Owner = 3; }},
      {"killing card", [](TPlayers& p) { p[1].Cards()[0].KillingCard = 12; }},
      {"killing card owner", [](TPlayers& p) { p[1].Cards()[0].KillingCardOwner = 1; }},
      {"one card more", [](TPlayers& p) { p[1].Cards().Add(TCardInPlay(9, 1)); }},
      {"one player less", [](TPlayers& p) { p.Delete(1); }},
  };
  const TPlayers base = Seated({2, 1}, 0);
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    TPlayers changed = Seated({2, 1}, 0);
    // Two freshly seated tables must agree, so each difference below comes from the change alone.
    ASSERT_EQ(changed.Fingerprint(), base.Fingerprint());
    change(changed);
    // The change must show in the document; a fingerprint difference is only required where the
    // document differs.
    ASSERT_NE(PlayersText(changed), PlayersText(base));
    EXPECT_NE(changed.Fingerprint(), base.Fingerprint());
  }
}
