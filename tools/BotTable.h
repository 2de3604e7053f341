#pragma once
// What the bots of one run share: the bookkeeping of games, moves, calls,
// refusals, audited views and anomalies. It never decides a move; every bot
// decides from its own view of the server. Thread-safe.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "BotBrain.h"
#include "PlayerView.h"

struct GameRecord {
  int number = 0;
  std::string outcome;     // "Bot3 is Pelm!", "draw" or why it was abandoned
  bool finished = false;   // ended with a loser or a draw
  bool draw = false;
  int turns = 0;           // EndTurn calls (table beaten or picked up)
  int moves = 0;           // accepted state-changing calls
  int refused = 0;
  double seconds = 0;
};

class BotTable {
public:
  using Clock = std::chrono::steady_clock;

  explicit BotTable(int games);

  // Every state-changing call, refused or not, makes the server broadcast once.
  void CountCall() { ++calls_; }
  long Calls() const { return calls_; }

  void CountMove(MoveKind kind, bool accepted);
  // A refusal on a view that had already changed is a race between bots;
  // on a view that was still current it is an anomaly.
  void CountRefusal(bool viewWasCurrent, const std::string& description);
  void Anomaly(const std::string& text);
  // Audits a fetched view; problems are anomalies.
  void ViewFetched(const PlayerView& view, const std::string& who);

  // Game life cycle, driven by the dealing bot.
  void GameDealt();
  // Records the end of the running game; false when it was recorded already.
  bool GameEnded(const PlayerView& view);
  void GameAbandoned(const std::string& why);
  bool MoreGamesToDeal() const;
  bool AllGamesDone() const;
  int CurrentGame() const;
  Clock::time_point LastProgress() const;
  int MovesInCurrentGame() const;

  void SetFatal(const std::string& why);
  bool Fatal() const { return fatal_; }

  // Called with each finished game record (for the table printed as we go).
  void OnGameRecorded(std::function<void(const GameRecord&, int done, int total)> f) { onRecorded_ = std::move(f); }

  std::vector<GameRecord> Games() const;
  std::vector<std::string> Anomalies() const;
  long AnomalyCount() const;
  long ViewsFetched() const { return views_; }
  long ViewsWithBadCount() const { return badCountViews_; }
  long Refusals() const { return refusals_; }
  long RacedRefusals() const { return racedRefusals_; }

private:
  void RecordLocked(GameRecord record);

  const int games_;
  mutable std::mutex mutex_;
  std::vector<GameRecord> done_;
  GameRecord running_;
  bool inGame_ = false;
  Clock::time_point gameStart_{};
  Clock::time_point lastProgress_ = Clock::now();
  std::vector<std::string> anomalies_;
  long anomalyCount_ = 0;
  std::function<void(const GameRecord&, int, int)> onRecorded_;

  std::atomic<long> calls_{0};
  std::atomic<long> views_{0};
  std::atomic<long> badCountViews_{0};
  std::atomic<long> refusals_{0};
  std::atomic<long> racedRefusals_{0};
  std::atomic<bool> fatal_{false};
};
