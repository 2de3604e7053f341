#pragma once
// One move of a computer player, named as the operations name it: a card laid
// (attack, throw-in, pass: PlayCard), a card beaten (KillCard), or the turn
// ended (EndTurn: the table is discarded when all is beaten, else taken up).

#include <cstdint>
#include <string>

#include "uCardHelper.h"

enum class TMoveKind : std::uint8_t { mkAttack, mkThrowIn, mkPass, mkKill, mkEndTurn };

struct TBotMove {
  TMoveKind Kind = TMoveKind::mkEndTurn;
  TCardNumber Card = -1;
  TCardNumber Target = -1;  // mkKill only
  bool operator==(const TBotMove&) const = default;
};

std::string MoveText(const TBotMove& AMove);
