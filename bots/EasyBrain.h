#pragma once
// The rule-of-thumb player: attack with the cheapest card (plain before
// trump, low before high), beat with the cheapest card that beats, pass on
// when beating would cost a trump, throw in matching plain cards, end the
// turn once everything is beaten, and take the table up when it cannot be
// beaten. Reads only its seat's view; a few microseconds a move, so the
// strong player also uses it to play games out.

#include <optional>

#include "BotMove.h"
#include "SeatView.h"

// The move for this view; nothing when the seat has nothing to do (or, for a
// throw-in, chooses not to). AAllowPass=false beats or takes up instead of
// passing on (for a client whose pass was refused).
std::optional<TBotMove> EasyMove(const TSeatView& AView, bool AAllowPass = true);
