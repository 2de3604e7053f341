/*
 * Tests for the table list and its entries. A MixedTable helper builds one beaten and one open
 * entry, and the tests read counts, lookups, Kill, owner handling on AddCard, index errors and the
 * JSON document from that table, from duplicates and from empty lists. Compact renders a list
 * through JSONToCompactText, so the expected texts are exact and include every field as a string.
 */
#include <string>

#include <gtest/gtest.h>

#include "JsonText.h"
#include "uPelmEngine.h"

namespace {

// Card 6 (eight of clubs) beaten by card 8 (ten of clubs), card 20 (nine of
// diamonds) still open.
TCardsInPlay MixedTable() {
  TCardsInPlay table;
  table.AddCard(TCardInPlay(6, 0), false);
  table.AddCard(TCardInPlay(20, 0), false);
  // EXPECT_TRUE, not ASSERT, because the helper returns a value; a failed Kill is reported but the
  // table is still returned.
  EXPECT_TRUE(table.Kill(6, 8, 1));
  return table;
}

// The document lives only inside this call; the text is produced before it goes out of scope.
std::string Compact(const TCardsInPlay& list) {
  rapidjson::Document doc;
  return JSONToCompactText(list.ToJSON(doc.GetAllocator()));
}

TEST(CardInPlay, NewEntries) {
  const TCardInPlay lone(17);
  // A one-argument entry has no owner (-1) and no killer (-1), but the killer's owner defaults to
  // 0, not -1.
  EXPECT_EQ(lone.Owner, -1);
  EXPECT_EQ(lone.KillingCard, -1);
  EXPECT_EQ(lone.KillingCardOwner, 0);
  EXPECT_FALSE(lone.IsDead());
  EXPECT_EQ(lone.Description(), "six of diamonds [17]");
  const TCardInPlay owned(17, 3);
  EXPECT_EQ(owned.Owner, 3);
  EXPECT_EQ(owned.KillingCardOwner, 0);
}

TEST(CardsInPlay, EmptyList) {
  TCardsInPlay list;
  EXPECT_EQ(list.Owner(), -1);
  EXPECT_EQ(list.Find(5), -1);
  EXPECT_FALSE(list.IsDead(5));
  EXPECT_FALSE(list.HasNumber(5));
  // -1 is the "no card" value, and an empty list must not match it.
  EXPECT_FALSE(list.HasNumber(-1));
  EXPECT_FALSE(list.Kill(5, 6, 1));
  // AllKilled holds vacuously on an empty list, while NumKilled is 0.
  EXPECT_TRUE(list.AllKilled());
  EXPECT_EQ(list.NumKilled(), 0);
  EXPECT_EQ(list.NumAlive(), 0);
  EXPECT_EQ(list.NumNotKilled(), 0);
  EXPECT_EQ(list.TotalCards(), 0);
  EXPECT_EQ(list.AsString(), "[]");
}

TEST(CardsInPlay, CountsOfAMixedTable) {
  const TCardsInPlay table = MixedTable();
  EXPECT_EQ(table.Count(), 2);
  EXPECT_EQ(table.NumKilled(), 1);
  EXPECT_EQ(table.NumNotKilled(), 1);
  EXPECT_EQ(table.NumAlive(), 1);
  // TotalCards counts entries plus killing cards: 2 entries and 1 killer give 3.
  EXPECT_EQ(table.TotalCards(), 3);
  EXPECT_FALSE(table.AllKilled());
  EXPECT_TRUE(table.IsDead(6));
  EXPECT_FALSE(table.IsDead(20));
  EXPECT_FALSE(table.IsDead(8)) << "killing cards are not entries";
  EXPECT_EQ(table.Find(8), -1);
  EXPECT_EQ(table.AsString(), "[6,20]");
}

TEST(CardsInPlay, HasNumberLooksAtCardsAndKillingCards) {
  const TCardsInPlay table = MixedTable();
  EXPECT_TRUE(table.HasNumber(34)) << "ten of hearts matches the killing ten of clubs";
  EXPECT_TRUE(table.HasNumber(7)) << "nine of clubs matches the nine of diamonds";
  EXPECT_TRUE(table.HasNumber(45)) << "eight of spades matches the beaten eight";
  EXPECT_FALSE(table.HasNumber(12)) << "no ace anywhere";
  // An open entry's missing killer (-1) must not pass for an ace.
  TCardsInPlay open;
  open.AddCard(TCardInPlay(0, 0), false);
  EXPECT_FALSE(open.HasNumber(51));
}

// Find and Kill both act on the first entry whose card matches, here index 0 of the two 30s.
TEST(CardsInPlay, KillOverwritesAndActsOnTheFirstDuplicate) {
  TCardsInPlay table;
  table.AddCard(TCardInPlay(30, 0), false);
  table.AddCard(TCardInPlay(30, 2), false);
  EXPECT_EQ(table.Find(30), 0);
  EXPECT_TRUE(table.Kill(30, 31, 3));
  EXPECT_EQ(table[0].KillingCard, 31);
  EXPECT_EQ(table[0].KillingCardOwner, 3);
  EXPECT_FALSE(table[1].IsDead());
  EXPECT_TRUE(table.IsDead(30));
  EXPECT_TRUE(table.Kill(30, 38, 4)) << "an already dead entry is overwritten";
  EXPECT_EQ(table[0].KillingCard, 38);
  EXPECT_EQ(table[0].KillingCardOwner, 4);
  // Overwriting the killer leaves one killer on the entry: 2 entries plus 1 killer give 3, not 4.
  EXPECT_EQ(table.TotalCards(), 3);
}

TEST(CardsInPlay, AddCardOwnerChange) {
  TCardsInPlay boneyard;
  // With the flag set, the entry takes the list's owner, which is -1 for a list whose owner was
  // never set.
  boneyard.AddCard(TCardInPlay(5, 2), true);
  EXPECT_EQ(boneyard[0].Owner, -1);
  TCardsInPlay hand;
  hand.SetOwner(4);
  hand.AddCard(TCardInPlay(5, 2), true);
  EXPECT_EQ(hand[0].Owner, 4);
  TCardsInPlay table;
  // With the flag clear, the entry keeps the owner it was built with.
  table.AddCard(TCardInPlay(5, 2), false);
  EXPECT_EQ(table[0].Owner, 2);
}

TEST(CardsInPlay, IndexOutsideTheListRaises) {
  TCardsInPlay list;
  try {
    (void)list[0];
    FAIL() << "no error for an empty list";
  } catch (const EListOutOfRange& e) {
    // The message differs for an empty list and for a list with entries (range 0..Count-1).
    EXPECT_STREQ(e.what(), "List index 0 out of range (list is empty)");
  }
  list = MixedTable();
  try {
    (void)list[5];
    FAIL() << "no error for index 5";
  } catch (const EListOutOfRange& e) {
    EXPECT_STREQ(e.what(), "List index 5 out of range 0..1");
  }
  EXPECT_THROW((void)list[-1], EListOutOfRange);
  EXPECT_THROW(list.Delete(2), EListOutOfRange);
  // Deleting index 0 shifts the open 20 down to the front.
  list.Delete(0);
  EXPECT_EQ(list.AsString(), "[20]");
}

TEST(CardsInPlay, Documents) {
  TCardsInPlay table;
  table.AddCard(TCardInPlay(36, 2), false);
  // Every number is written as a string, and an open entry's killer is described as "nil".
  EXPECT_EQ(Compact(table),
            R"({"count":"1","totalcount":"1","cards":[{"owner":"2","card":"36",)"
            R"("carddescription":"queen of hearts [36]","killingcard":"-1",)"
            R"("killingcardowner":"0","killingcarddescription":"nil"}]})");
  table.Kill(36, 37, 1);
  EXPECT_EQ(Compact(table),
            R"({"count":"1","totalcount":"2","cards":[{"owner":"2","card":"36",)"
            R"("carddescription":"queen of hearts [36]","killingcard":"37",)"
            R"("killingcardowner":"1","killingcarddescription":"king of hearts [37]"}]})");
  EXPECT_EQ(Compact(TCardsInPlay()), R"({"count":"0","totalcount":"0","cards":[]})");
}

}  // namespace
