#pragma once
// A whole game with every card known, small enough to copy by value: one
// deal of the hidden cards, as the strong player imagines it. Its moves follow
// the engine's rules (RuleChecks.h) and its turn ends like the engine's:
// discard or take up, refill from seat 0, next attacker.

#include <array>
#include <cstdint>

#include "BotMove.h"
#include "SeatView.h"

class TPlayoutGame {
public:
  // The game a view shows, with the other hands and the deck's order given:
  // AHands[seat] for every seat (the view's own hand at its seat) and the
  // deck's cards in drawing order.
  TPlayoutGame(const TSeatView& AView, const std::array<TCardSet, MaxPlayers>& AHands,
               const TCardNumber* ADeck, int ADeckCount);

  TSeatView ViewOf(int ASeat) const;  // the public record is left empty: playouts do not need it
  void Apply(int ASeat, const TBotMove& AMove);  // the move must be legal
  bool Settled() const;  // deck and table empty, at most one hand left
  int PelmSeat() const;  // once settled: the seat left holding cards, or -1 for a draw
  int CurrentSeat() const { return FCurrent; }
  TPlayMode CurrentMode() const { return FMode; }
  int SeatCount() const { return FSeatCount; }

  // Plays on to the end with the rule-of-thumb player at every seat; a seat
  // given as ANoThrowInSeat throws nothing in before the defender's next move.
  // Answers the Pelm seat, -1 for a draw, NotEnded for a game that would not end.
  static constexpr int NotEnded = -2;
  int PlayOut(int ANoThrowInSeat = -1);

private:
  void EndTurn();
  int NextSeatWithCards(int ASeat) const;

  int FSeatCount = 0;
  std::array<TCardSet, MaxPlayers> FHands{};
  std::array<TTableEntry, HandSize> FTable{};
  int FTableCount = 0;
  std::array<TCardNumber, 52> FDeck{};
  int FDeckCount = 0;  // cards left; the next drawn is FDeck[52 - FDeckCount]
  TCardNumber FTrumpCard = -1;
  int FCurrent = 0;
  TPlayMode FMode = TPlayMode::pmSending;
};
