// The engine's two documents of the whole game: the game document (the same
// for ToJSON and ServerStatus) and the player update document.

#include "EngineText.h"
#include "JsonFields.h"
#include "uPelmEngine.h"

using PelmText::Format;
using PelmText::Log;

namespace {

TJSONValue GameDocument(const TPelmEngine& AEngine, TJSONAllocator& a) {
  TJSONValue result(rapidjson::kObjectType);
  result.AddMember("players", AEngine.Players().ToJSON(a), a);
  result.AddMember("deck", AEngine.CardDeck().ToJSON(a), a);
  result.AddMember("inplay", AEngine.CardsInPlay().ToJSON(a), a);
  result.AddMember("trumpcard", JSONNumberText(AEngine.TrumpCard(), a), a);
  result.AddMember("trumpcarddescription", JSONString(CardDescription(AEngine.TrumpCard()), a), a);
  result.AddMember("currentplayer", JSONNumberText(AEngine.CurrentPlayer(), a), a);
  result.AddMember("currentmode", JSONNumberText(static_cast<int>(AEngine.CurrentMode()), a), a);
  result.AddMember("boneyard", AEngine.BoneYard().ToJSON(a), a);
  return result;
}

// A game that ended with nobody holding cards is drawn and has no loser; a
// loser keeps his cards once the game is over, since no move is accepted then.
bool HasLoser(const TPelmEngine& AEngine) {
  if (!AEngine.PelmPlayer().empty()) return true;
  const TPlayers& players = AEngine.Players();
  for (int seat = 0; seat < players.Count(); ++seat)
    if (players[seat].Cards().Count() > 0) return true;
  return false;
}

}  // namespace

TJSONValue TPelmEngine::ToJSON(TJSONAllocator& a) const { return GameDocument(*this, a); }

TJSONValue TPelmEngine::ServerStatus(TJSONAllocator& a) const { return GameDocument(*this, a); }

TJSONValue TPelmEngine::PlayerUpdate(const std::string& AName, TJSONAllocator& a) {
  TJSONValue result(rapidjson::kObjectType);
  if (IsGameOver()) {
    Log("PlayerUpdate Pelmplayer " + FPelmPlayer);
    if (HasLoser(*this))
      result.AddMember("loser", JSONString(Format("%s is Pelm!", FPelmPlayer), a), a);
  }
  // Modes compare seats: the current seat shows the engine's mode, everyone
  // else pmOther.
  const int seats = FPlayers->Count();
  for (int seat = 0; seat < seats; ++seat) {
    TPlayer& player = (*FPlayers)[seat];
    player.Mode = seat == FCurrentPlayer ? FPlayMode : TPlayMode::pmOther;
    result.AddMember(JSONString("player" + player.Name, a), player.ToJSON(a), a);
  }
  result.AddMember("inplay", FCardsInPlay->ToJSON(a), a);
  result.AddMember("cardsremaining", JSONNumberText(FCardDeck->CardsRemaining(), a), a);
  result.AddMember("cardsdead", JSONNumberText(FBoneYard->TotalCards(), a), a);
  result.AddMember("trumpcard", JSONNumberText(FTrumpCard, a), a);
  result.AddMember("trumpcarddescription", JSONString(CardDescription(FTrumpCard), a), a);
  if (FCurrentPlayer >= 0 && FCurrentPlayer < seats)
    result.AddMember("currentplayer", JSONString((*FPlayers)[FCurrentPlayer].DisplayName, a), a);
  const std::string text = Format("Player Update for %s", AName);
  Update(text);
  Log(text);
  return result;
}
