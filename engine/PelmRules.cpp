// The rules of attack and defence: which card beats which, what may join the
// table, and the moves that put cards on it or beat them there.

#include <algorithm>

#include "EngineSeats.h"
#include "EngineText.h"
#include "RuleChecks.h"
#include "uPelmEngine.h"

using PelmText::Format;
using PelmText::Log;

namespace {

const std::string& Text(const std::string& s) { return s; }

std::string NotHeldReason(const TPlayer& APlayer, TCardNumber ACard) {
  return Format("You do not appear to have that card %s [%d] %s", Text(APlayer.Name), ACard,
                Text(APlayer.Cards().AsString()));
}

}  // namespace

bool TPelmEngine::IsTrump(TCardNumber ACard) {
  const bool result = CardSuit(ACard) == CardSuit(FTrumpCard);
  Log(Format("Engine IsTrump %d result %s", ACard, Text(BoolText(result))));
  return result;
}

bool TPelmEngine::CanKill(TCardNumber ATargetCard, TCardNumber ACard, std::string& Reason) {
  const std::string card = CardDescription(ACard);
  const std::string target = CardDescription(ATargetCard);
  bool result = false;
  const auto beatsByValue = [&] {
    if (CardValue(ACard) > CardValue(ATargetCard)) {
      Log(Format("CanKill %s x %s %s", Text(card), Text(target), Text(BoolText(true))));
      return true;
    }
    Reason = Format("%s does not beat %s", Text(card), Text(target));
    Log(Format("CanKill %s %s", Text(Reason), Text(BoolText(false))));
    return false;
  };
  // The trump tests are asked afresh in each branch: every one writes its own log line.
  if (IsTrump(ATargetCard) && IsTrump(ACard)) {
    result = beatsByValue();
  } else if (IsTrump(ACard)) {
    result = true;
    Log(Format("CanKill trump %s x %s %s", Text(card), Text(target), Text(BoolText(true))));
  } else if (CardSuit(ACard) == CardSuit(ATargetCard)) {
    result = beatsByValue();
  } else {
    Reason = Format("%s and %s are not the same suit", Text(card), Text(target));
    Log(Format("CanKill %s %s", Text(Reason), Text(BoolText(false))));
  }
  Log(Format("Engine CanKill %d with %d result %s %s", ATargetCard, ACard, Text(BoolText(result)),
             Text(Reason)));
  return result;
}

// At most six attacking cards a turn, and never more unbeaten cards than the
// player at the current seat could answer from his hand.
bool TPelmEngine::CanPlay(TCardNumber ACard, std::string& Reason) {
  bool result = false;
  if (FCardsInPlay->Count() == 0) {
    result = true;
  } else if (!FCardsInPlay->HasNumber(ACard)) {
    Reason = Format("%s card value has not been played", Text(CardDescription(ACard)));
  } else {
    const TPlayer& holder = (*FPlayers)[FCurrentPlayer];
    const int inHand = holder.Cards().Count() - FCardsInPlay->NumNotKilled();
    const int slots = HandSize - FCardsInPlay->Count();
    const int available =
        RuleChecks::RoomOnTable(holder.Cards().Count(), FCardsInPlay->NumNotKilled(), FCardsInPlay->Count());
    Log(Format("PelmServer calculating max cards receivable in hand %d slots %d = %d available", inHand,
               slots, available));
    Log(Format("PelmServer checking max cards receivable in hand %d played %d = %d available", inHand,
               FCardsInPlay->NumKilled(), available));
    result = available > 0;
    if (!result) Reason = "Player cant accept any more cards";
  }
  Log(Format("Engine CanPlay %d result %s %s", ACard, Text(BoolText(result)), Text(Reason)));
  return result;
}

namespace {

// The card leaves the hand and lies on the table as a new, unbeaten entry that
// keeps the player's id as its owner.
void LayCard(TCardsInPlay& ATable, TPlayer& APlayer, std::int32_t APlayerID, TCardNumber ACard) {
  ATable.AddCard(TCardInPlay(ACard, APlayerID), false);
  APlayer.PlayedCard(ACard);
}

}  // namespace

// Once the game is over every move is refused with the game's ending, as
// reason, notification and log line alike.
bool TPelmEngine::RefuseAfterGameOver(std::string& Reason) {
  AnswerAfterGameOver(Reason);
  Update(Reason);
  Log(Reason);
  return false;
}

bool TPelmEngine::AnswerAfterGameOver(std::string& Reason) const {
  Reason = EndingText();
  return false;
}

// The attack needs someone else to defend it: a player left alone with cards
// would otherwise beat his own.
bool TPelmEngine::CanAttack(std::int32_t APlayer, TCardNumber ACard, std::string& Reason) {
  if (FGameOver) return AnswerAfterGameOver(Reason);
  const std::int32_t seat = EngineSeats::SeatOfPlayer(*FPlayers, APlayer);
  if (seat != FCurrentPlayer || FPlayMode != TPlayMode::pmSending) return false;
  const TPlayer& player = (*FPlayers)[seat];
  if (!player.HasCard(ACard)) {
    Reason = NotHeldReason(player, ACard);
    return false;
  }
  if (!CanPlay(ACard, Reason)) return false;
  if (EngineSeats::SeatAfterWithCards(*FPlayers, seat) == seat) {
    Reason = "There is nobody to pass to";
    return false;
  }
  return true;
}

// A throw-in: only while someone defends, and only a value already on the table.
bool TPelmEngine::CanThrowIn(std::int32_t APlayer, TCardNumber ACard, std::string& Reason) {
  if (FGameOver) return AnswerAfterGameOver(Reason);
  const std::int32_t seat = EngineSeats::SeatOfPlayer(*FPlayers, APlayer);
  if (seat == FCurrentPlayer) return false;
  const TPlayer& player = (*FPlayers)[seat];
  if (!player.HasCard(ACard)) {
    Reason = NotHeldReason(player, ACard);
    return false;
  }
  const bool playable = CanPlay(ACard, Reason);
  if (FPlayMode == TPlayMode::pmSending) {
    Reason = Format("Waiting for %s to send cards", Text(CurrentPlayerName()));
    return false;
  }
  return playable;
}

// A pass: the defender adds a card of a value on the table and the next seat
// holding cards defends them all. That must be another player, and one who can
// answer every unbeaten card, the passed one included: otherwise a defender
// could pass to himself, or face more cards than he holds.
bool TPelmEngine::CanPass(std::int32_t APlayer, TCardNumber ACard, std::string& Reason) {
  if (FGameOver) return AnswerAfterGameOver(Reason);
  const std::int32_t seat = EngineSeats::SeatOfPlayer(*FPlayers, APlayer);
  if (seat != FCurrentPlayer || FPlayMode != TPlayMode::pmDefending) return false;
  if (FCardsInPlay->NumKilled() != 0) {
    Reason = "You can only play cards to kill the ones in front of you";
    return false;
  }
  const TPlayer& player = (*FPlayers)[seat];
  if (!player.HasCard(ACard)) {
    Reason = NotHeldReason(player, ACard);
    return false;
  }
  if (!CanPlay(ACard, Reason)) return false;
  const std::int32_t next = EngineSeats::SeatAfterWithCards(*FPlayers, seat);
  if (next == seat) {
    Reason = "There is nobody to pass to";
    return false;
  }
  if (!RuleChecks::NextDefenderCanTakePass((*FPlayers)[next].Cards().Count(), FCardsInPlay->NumNotKilled())) {
    Reason = "Player cant accept any more cards";
    return false;
  }
  return true;
}

bool TPelmEngine::PlayCard(std::int32_t APlayer, TCardNumber ACard, std::string& Reason) {
  if (FGameOver) return RefuseAfterGameOver(Reason);
  const std::int32_t seat = EngineSeats::SeatOfPlayer(*FPlayers, APlayer);
  TPlayer& player = (*FPlayers)[seat];
  bool result = false;
  if (seat != FCurrentPlayer) {
    result = CanThrowIn(APlayer, ACard, Reason);
    if (result) LayCard(*FCardsInPlay, player, APlayer, ACard);
  } else if (FPlayMode == TPlayMode::pmSending) {
    // The attack: the next seat holding cards defends.
    result = CanAttack(APlayer, ACard, Reason);
    if (result) {
      LayCard(*FCardsInPlay, player, APlayer, ACard);
      FCurrentPlayer = EngineSeats::NextSeatWithCards(*FPlayers, seat);
      FPlayMode = TPlayMode::pmDefending;
    }
  } else {
    result = CanPass(APlayer, ACard, Reason);
    if (result) {
      LayCard(*FCardsInPlay, player, APlayer, ACard);
      FCurrentPlayer = EngineSeats::NextSeatWithCards(*FPlayers, seat);
    }
  }
  Update(Format("PlayCard %s card %d result %s %s", Text(player.Name), ACard, Text(BoolText(result)),
                Text(Reason)));
  Log(Format("Engine PlayCard %d %s card %d result %s %s", APlayer, Text(player.Name), ACard,
             Text(BoolText(result)), Text(Reason)));
  return result;
}

bool TPelmEngine::KillCard(std::int32_t APlayer, TCardNumber ACard, TCardNumber ATargetCard,
                           std::string& Reason) {
  if (FGameOver) return RefuseAfterGameOver(Reason);
  const std::int32_t seat = EngineSeats::SeatOfPlayer(*FPlayers, APlayer);
  TPlayer& player = (*FPlayers)[seat];
  bool result = false;
  if (seat == FCurrentPlayer && FPlayMode == TPlayMode::pmDefending && player.HasCard(ACard) &&
      ATargetCard >= 0) {
    const std::string card = CardDescription(ACard);
    const std::string target = CardDescription(ATargetCard);
    if (FCardsInPlay->IsDead(ATargetCard)) {
      Reason = Format("%s already dead", Text(target));
      Log(Reason);
    } else if (CanKill(ATargetCard, ACard, Reason)) {
      // A target that is not on the table changes nothing.
      if (FCardsInPlay->Kill(ATargetCard, ACard, APlayer)) {
        player.PlayedCard(ACard);
        result = true;
        Log(Format("%s kills %s", Text(card), Text(target)));
      }
    } else {
      Reason = Format("%s cant kill %s", Text(card), Text(target));
      Log(Reason);
    }
  }
  Log(Format("Engine KillCard player %d %s card %d target %d result %s %s", APlayer, Text(player.Name),
             ACard, ATargetCard, Text(BoolText(result)), Text(Reason)));
  Update(Format("KillCard %s card %d target %d result %s %s", Text(player.Name), ACard, ATargetCard,
                Text(BoolText(result)), Text(Reason)));
  return result;
}
