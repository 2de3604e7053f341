/*
 * Checks one PlayerView for consistency and collects one readable line per problem instead of
 * stopping at the first. AuditView sums the seat totals with the table, boneyard and deck counts
 * and compares the sum with 52. It then passes every hand card and table card through CheckCard,
 * which shares one 52-slot array recording where each card was first seen, so a second sighting
 * reports both places. List lengths are compared with their counts, the trump card is
 * range-checked, and seat modes are checked against the current player.
 */
#include "CardAudit.h"

#include <array>

namespace {

// An empty slot in seenAt means the card has not been seen yet, so every caller passes a non-empty
// place name. Out-of-range numbers are reported and returned from before indexing, which keeps
// seenAt access within 0..51.
void CheckCard(int card, const std::string& where, std::array<std::string, 52>& seenAt,
               std::vector<std::string>& problems) {
  if (card < 0 || card > 51) {
    problems.push_back("card number " + std::to_string(card) + " in " + where + " is not a card");
    return;
  }
  auto& seen = seenAt[static_cast<std::size_t>(card)];
  if (!seen.empty())
    problems.push_back("card " + std::to_string(card) + " appears twice (" + seen + " and " + where + ")");
  else
    seen = where;
}

}  // namespace

std::vector<std::string> AuditView(const PlayerView& view) {
  std::vector<std::string> problems;

  int hands = 0;
  for (const auto& s : view.seats) hands += s.totalCount;
  // Example: four hands of 6 (24) + table 4 + boneyard 10 + deck 14 = 52, with no problem
  // reported.
  int total = hands + view.tableTotal + view.cardsDead + view.cardsRemaining;
  if (total != 52)
    problems.push_back("card count is " + std::to_string(total) + ", not 52 (hands " + std::to_string(hands) +
                       " + table " + std::to_string(view.tableTotal) + " + boneyard " +
                       std::to_string(view.cardsDead) + " + deck " + std::to_string(view.cardsRemaining) + ")");

  std::array<std::string, 52> seenAt{};
  for (const auto& s : view.seats) {
    // Hand size, count and totalCount must all be equal, and one message covers any mismatch among
    // them.
    if (s.count != static_cast<int>(s.hand.size()) || s.totalCount != s.count)
      problems.push_back("hand of " + s.displayName + " lists " + std::to_string(s.hand.size()) +
                         " cards but counts " + std::to_string(s.count) + "/" + std::to_string(s.totalCount));
    for (int c : s.hand) CheckCard(c, "the hand of " + s.displayName, seenAt, problems);
  }
  int killed = 0;
  for (const auto& t : view.table) {
    CheckCard(t.card, "the table", seenAt, problems);
    // A killed entry holds two cards, the attacked one and the one beating it, so both go through
    // CheckCard and killed counts the extra cards.
    if (t.Killed()) {
      ++killed;
      CheckCard(t.killingCard, "the table (killing card)", seenAt, problems);
    }
  }
  // tableCount counts entries and tableTotal counts cards: with 3 entries of which 2 are killed,
  // tableTotal must be 5.
  if (view.tableCount != static_cast<int>(view.table.size()) ||
      view.tableTotal != static_cast<int>(view.table.size()) + killed)
    problems.push_back("table lists " + std::to_string(view.table.size()) + " entries with " +
                       std::to_string(killed) + " killed but counts " + std::to_string(view.tableCount) + "/" +
                       std::to_string(view.tableTotal));
  if (view.trumpCard < 0 || view.trumpCard > 51)
    problems.push_back("trump card " + std::to_string(view.trumpCard) + " is not a card");

  // With no seats there is no current player, so the mode checks are skipped.
  if (!view.seats.empty()) {
    const SeatView* current = view.CurrentSeat();
    if (!current) {
      problems.push_back("current player " + view.currentPlayer.value_or("(none)") + " is not seated");
    } else {
      for (const auto& s : view.seats) {
        // Seats are matched by address, so this finds the current seat only when CurrentSeat
        // points into view.seats; every other seat must have mode Other.
        bool isCurrent = &s == current;
        if (isCurrent && s.mode == SeatMode::Other)
          problems.push_back("current player " + s.displayName + " has mode 2");
        if (!isCurrent && s.mode != SeatMode::Other)
          problems.push_back(s.displayName + " has mode " + std::to_string(static_cast<int>(s.mode)) +
                             " but is not the current player");
      }
      // A seat still in Attacking mode must face an empty table.
      if (current->mode == SeatMode::Attacking && !view.table.empty())
        problems.push_back("the table holds cards while " + current->displayName + " is still to attack");
    }
  }
  return problems;
}
