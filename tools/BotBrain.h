#pragma once
// How a bot plays, from one player update: attack with the lowest non-trump,
// defend with the cheapest card that beats, pass when beating would cost a
// trump, throw in matching non-trumps, end the turn when everything is beaten
// and nobody will throw in, and pick the table up when it cannot be beaten.
//
// Every bot runs the same rules, so a defender can tell from the hands in the
// document whether another bot is still going to throw in: it ends the turn
// only when WouldThrowIn is empty for all of them. No timing is involved.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "PlayerView.h"

int CardSuit(int card);
int CardValue(int card);
// The server's beating rule: a trump beats any plain card and a lower trump;
// a plain card beats a lower one of its own suit.
bool Beats(int target, int card, int trumpSuit);
// Some table card or killing card has the value of card.
bool TableHasValue(const PlayerView& view, int card);
// How many more cards the current player (the defender) can be sent:
// min(hand - unbeaten, 6 - table entries).
int ThrowInRoom(const PlayerView& view);

enum class MoveKind { None, Attack, ThrowIn, Pass, Kill, EndTurn, PickUp };

struct Move {
  MoveKind kind = MoveKind::None;
  int card = -1;
  int target = -1;  // Kill only
  bool operator==(const Move&) const = default;
};

const char* MoveKindName(MoveKind kind);

// The game is over: a loser is named, or the deck is empty and nobody holds cards.
bool IsGameFinished(const PlayerView& view);

// The card seat would throw in now, if any.
std::optional<int> WouldThrowIn(const PlayerView& view, const SeatView& seat);

// What the bot with this key name does on this view. choice breaks ties
// between table cards to beat first (the bots' seed); it never changes
// whether the bot acts. allowPass=false makes a defender beat or pick up
// instead (after the server refused its pass).
Move DecideMove(const PlayerView& view, const std::string& myKeyName, std::uint32_t choice = 0,
                bool allowPass = true);
