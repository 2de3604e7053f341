#pragma once
// How a bot plays: the shared rule-of-thumb player (EasyBrain.h), handed the
// view of the bot's own seat read from one player update: its own hand and
// the public record (the table, counts, trump, whose turn). The update may
// show other hands; they are never read. A defender who has beaten
// everything therefore ends the turn at once, and a throw-in that comes too
// late is the game's own race, as with people.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "PlayerView.h"
#include "SeatView.h"

// The server's beating rule: a trump beats any plain card and a lower trump;
// a plain card beats a lower one of its own suit.
bool Beats(int target, int card, int trumpSuit);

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

// What one seat may know, read from the update: its own hand and the public
// record, nothing of any other hand. Throws ViewError on a table longer than
// a turn allows.
TSeatView SeatViewOf(const PlayerView& view, const SeatView& seat);

// The card seat would throw in now, if any (read from that seat's own view).
std::optional<int> WouldThrowIn(const PlayerView& view, const SeatView& seat);

// What the bot with this key name does on this view. allowPass=false makes a
// defender beat or pick up instead (after the server refused its pass).
Move DecideMove(const PlayerView& view, const std::string& myKeyName, bool allowPass = true);
