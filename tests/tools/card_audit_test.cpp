/*
 * Checks AuditView, which returns a list of problem descriptions for a parsed view: an empty list
 * when the 52 cards, the seat modes and the current player agree, otherwise one message per fault.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CardAudit.h"
#include "ViewBuilder.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST(CardAudit, ASoundViewHasNoProblems) {
  // Hands 3 + 2, table 2 + 1 and dead 6 leave BalanceDeck a deck of 38, so all 52 cards are
  // accounted for.
  auto view = ViewBuilder().Seat("Bot1", {1, 2, 3}).Seat("Bot2", {40, 41}, 1).Table(14, 16).Table(30)
                  .Current("Bot2").Dead(6).BalanceDeck().View();
  EXPECT_THAT(AuditView(view), IsEmpty());
}

TEST(CardAudit, ReportsACardCountOtherThan52) {
  // No BalanceDeck here: hands 2 + 1 plus a deck of 48 make 51, and the message lists each part of
  // the sum.
  auto view = ViewBuilder().Seat("Bot1", {1, 2}, 0).Seat("Bot2", {40}).Current("Bot1").Remaining(48).View();
  EXPECT_THAT(AuditView(view), ElementsAre("card count is 51, not 52 (hands 3 + table 0 + boneyard 0 + deck 48)"));
}

TEST(CardAudit, ReportsACardInTwoPlaces) {
  // 16 is in Bot1's hand and also kills 14 on the table.
  auto view = ViewBuilder().Seat("Bot1", {16, 2}).Seat("Bot2", {40}, 1).Table(14, 16).Current("Bot2")
                  .Remaining(47).View();  // 52 counted, one of them twice
  // The total is 52 because 16 is counted twice, so the duplicate is the only problem reported.
  auto problems = AuditView(view);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_THAT(problems[0], HasSubstr("card 16 appears twice"));
}

TEST(CardAudit, ReportsModesThatDisagreeWithTheCurrentPlayer) {
  // Bot2 carries mode 1 while the current player is Bot1.
  auto twoCurrent = ViewBuilder().Seat("Bot1", {1}, 0).Seat("Bot2", {2}, 1).Current("Bot1").BalanceDeck().View();
  EXPECT_THAT(AuditView(twoCurrent), ElementsAre(HasSubstr("Bot2 has mode 1 but is not the current player")));

  // Bot1 is current with mode 0 while an unbeaten card, 20, is on the table.
  auto attackOnFullTable = ViewBuilder().Seat("Bot1", {1}, 0).Seat("Bot2", {2}).Table(20).Current("Bot1")
                               .BalanceDeck().View();
  EXPECT_THAT(AuditView(attackOnFullTable), ElementsAre(HasSubstr("still to attack")));

  // The current name matches no seated player.
  auto stranger = ViewBuilder().Seat("Bot1", {1}).Current("Nobody").BalanceDeck().View();
  EXPECT_THAT(AuditView(stranger), ElementsAre(HasSubstr("current player Nobody is not seated")));
}
