#pragma once
// The moves a seat may make, read from its view with the engine's own rule
// checks (RuleChecks.h): what the engine would accept from this seat now.

#include <vector>

#include "BotMove.h"
#include "SeatView.h"

namespace TableRules {

// The cards of AHand whose value lies on the table (laid or killing).
TCardSet CardsMatchingTable(const TSeatView& AView, TCardSet AHand);
// The next seat after ASeat holding cards; ASeat itself when nobody else does.
int NextSeatWithCards(const TSeatView& AView, int ASeat);
// How many more cards the defender (the current seat) may be sent.
int RoomOnTable(const TSeatView& AView);
bool MayPass(const TSeatView& AView);  // the view's seat defends and may pass on
bool IsMyTurn(const TSeatView& AView);

// Every move this seat may make now; empty when it has none. A throw-in is
// always optional; the current player always has at least one move.
std::vector<TBotMove> LegalMoves(const TSeatView& AView);
bool IsLegal(const TSeatView& AView, const TBotMove& AMove);

}  // namespace TableRules
