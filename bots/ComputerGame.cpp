/*
 * Plays a whole game of computer players on a private engine: each seat is given a brain level,
 * the deal and the shared random generator are both seeded from ASeed, and every chosen move goes
 * through the engine's own operations. While someone defends, the seats after him are offered a
 * throw-in first, then the player to move decides. A refused move stops the game and keeps the
 * engine's reason in the result.
 */
#include "ComputerGame.h"

#include "SeatView.h"
#include "uPelmEngine.h"

namespace {

// Sends the move through the engine; answers the refusal reason, empty when accepted.
std::string Send(TPelmEngine& AEngine, const TSeatView& AView, const TBotMove& AMove) {
  std::string reason;
  bool accepted = false;
  switch (AMove.Kind) {
    case TMoveKind::mkAttack:
    case TMoveKind::mkThrowIn:
    case TMoveKind::mkPass:
      accepted = AEngine.PlayCard(AView.PlayerID, AMove.Card, reason);
      break;
    case TMoveKind::mkKill:
      accepted = AEngine.KillCard(AView.PlayerID, AMove.Card, AMove.Target, reason);
      break;
    case TMoveKind::mkEndTurn:
      accepted = AEngine.EndTurn(AView.PlayerID);
      break;
  }
  // An empty string means acceptance; the game loop goes on only while Refusal stays empty.
  if (accepted) return {};
  return MoveText(AMove) + " refused: " + (reason.empty() ? "no reason given" : reason);
}

}  // namespace

TComputerGameResult PlayComputerGame(const std::vector<TComputerLevel>& ALevels, std::uint32_t ASeed,
                                     const TBrainBudget& ABudget, int AMaxMoves) {
  TPelmEngine engine;
  const int seats = static_cast<int>(ALevels.size());
  for (int seat = 0; seat < seats; ++seat) engine.AddPlayer("computer" + std::to_string(seat));
  engine.DealSeeded(ASeed);
  std::mt19937_64 random(ASeed);
  TComputerGameResult result;

  // The view is built fresh from the engine on every call, so it shows every move sent so far;
  // only strong decisions are timed.
  const auto decide = [&](int seat) {
    const TSeatView view = MakeSeatView(engine, seat);
    const TComputerLevel level = ALevels[static_cast<std::size_t>(seat)];
    const auto start = std::chrono::steady_clock::now();
    auto move = ChooseMove(level, view, ABudget, random);
    if (level == TComputerLevel::clStrong)
      result.StrongDecisionTimes.push_back(
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start));
    return std::make_pair(view, move);
  };

  for (; result.Moves < AMaxMoves; ++result.Moves) {
    if (MakeSeatView(engine, 0).GameOver) {
      engine.IsGameOver();
      result.Ended = true;
      // The last seat found still holding cards becomes PelmSeat; when every hand is empty it
      // stays -1.
      for (int seat = 0; seat < seats; ++seat)
        if (engine.Players()[seat].Cards().Count() > 0) result.PelmSeat = seat;
      return result;
    }
    const int current = engine.CurrentPlayer();
    bool moved = false;
    if (engine.CurrentMode() == TPlayMode::pmDefending) {
      // At most one throw-in per iteration: the first seat after the defender that answers a move
      // sends it, and a seat answering nothing is passed over.
      for (int step = 1; step < seats && !moved; ++step) {
        const auto [view, move] = decide((current + step) % seats);
        if (!move) continue;
        result.Refusal = Send(engine, view, *move);
        if (!result.Refusal.empty()) return result;
        moved = true;
      }
    }
    if (moved) continue;
    const auto [view, move] = decide(current);
    // Unlike a throw-in seat, the player to move must have a move; nothing from him ends the game
    // as a refusal.
    if (!move) {
      result.Refusal = "the player to move found no move";
      return result;
    }
    result.Refusal = Send(engine, view, *move);
    if (!result.Refusal.empty()) return result;
  }
  // Running out of AMaxMoves leaves Ended false and Refusal empty.
  return result;
}
