#pragma once
// Seat look-ups shared by the engine's operations. Ids stay with their player
// while seats close up when someone leaves, so every operation that names a
// player by id first finds the seat that player now occupies.

#include "EngineText.h"
#include "uPelmEngine.h"

namespace EngineSeats {

// The seat of the player holding AId; an id nobody holds is a bad index.
inline std::int32_t SeatOfPlayer(const TPlayers& players, std::int32_t AId) {
  const std::int32_t seat = players.SeatOfID(AId);
  if (seat < 0) throw EListOutOfRange(PelmText::Format("Player id %d is not seated", AId));
  return seat;
}

// The next seat after ASeat whose player holds cards, in seat order and
// wrapping after the last; ASeat itself when nobody else does. Only asks.
inline std::int32_t SeatAfterWithCards(const TPlayers& players, std::int32_t ASeat) {
  const int count = players.Count();
  for (int step = 1; step < count; ++step) {
    const int seat = (ASeat + step) % count;
    if (players[seat].Cards().Count() > 0) return seat;
  }
  return ASeat;
}

// The same seat, and the list's cursor moved onto it. The list's cursor is put on ASeat first so that the turn order
// never depends on the cursor and the engine's current seat having stayed in
// step.
inline std::int32_t NextSeatWithCards(TPlayers& players, std::int32_t ASeat) {
  players.SetCurrent(ASeat);
  return players.Next();
}

}  // namespace EngineSeats
