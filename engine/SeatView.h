#pragma once
// What one seat may know of the game, and nothing more: the input of the
// computer players' brains.
//
// A TSeatView holds the seat's own hand and the public record only: the
// table, the trump card, how many cards the deck still holds, the boneyard,
// how many cards each seat holds, the cards each seat is known to hold
// because everyone saw them go into its hand (a pick-up, the trump drawn
// last), and whose turn it is in which role. It can never hold another seat's
// hand: it is a plain value of counts and card sets, built only by
// MakeSeatView from the engine, which copies the hand of the asked seat and
// of no other. A brain takes a TSeatView and nothing else, so a brain that
// peeks cannot be written against it.

#include <array>
#include <cstdint>
#include <type_traits>

#include "CardSet.h"
#include "uPelmEngine.h"

struct TTableEntry {
  TCardNumber Card = -1;
  TCardNumber KillingCard = -1;  // -1 while unbeaten
  bool Killed() const { return KillingCard >= 0; }
};

struct TSeatView {
  // The seat this view belongs to, and its player's id for its moves.
  std::int32_t Seat = 0;
  std::int32_t PlayerID = -1;
  TCardSet Hand = 0;  // this seat's own cards

  // The public record.
  std::int32_t SeatCount = 0;
  std::array<std::int32_t, MaxPlayers> HandCount{};  // every seat, this one included
  std::array<TCardSet, MaxPlayers> PublicCards{};    // seen to go into each hand, still there
  std::array<TTableEntry, HandSize> Table{};
  std::int32_t TableCount = 0;
  TCardSet BoneYard = 0;
  TCardNumber TrumpCard = -1;
  std::int32_t DeckCount = 0;
  std::int32_t CurrentSeat = 0;
  TPlayMode CurrentMode = TPlayMode::pmSending;
  bool GameOver = false;  // decided, or settled: deck and table empty, at most one hand left

  int TrumpSuit() const { return CardSuit(TrumpCard); }
  TCardSet TableCards() const;  // every card on the table, killing cards included
  int NumNotKilled() const;
  int NumKilled() const { return TableCount - NumNotKilled(); }
};

// A view is copied by value into the computer's own thread and shares nothing
// with the engine: no pointer, no reference, no owned storage can hide in it.
static_assert(std::is_trivially_copyable_v<TSeatView> && std::is_standard_layout_v<TSeatView>);

// The view of the player at ASeat (0-based, a seated player). Takes no lock:
// the caller holds GameLock while the engine is shared.
TSeatView MakeSeatView(const TPelmEngine& AEngine, std::int32_t ASeat);
