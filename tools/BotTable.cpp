/*
 * Keeps the bookkeeping that every bot thread shares. Game records and anomaly texts live under
 * one mutex, and plain counters are atomics. A game is running from GameDealt until GameEnded or
 * GameAbandoned closes it through RecordLocked. Moves and per-game refusals are counted only while
 * a game is running.
 */
#include "BotTable.h"

#include "CardAudit.h"

namespace {
// Only the first 100 anomaly texts are kept; the count keeps growing past that.
constexpr std::size_t kAnomaliesKept = 100;
}

BotTable::BotTable(int games) : games_(games) {}

void BotTable::CountMove(MoveKind kind, bool accepted) {
  std::lock_guard lock(mutex_);
  if (!inGame_) return;
  // Turns are counted whether the call was accepted or not; only an accepted move counts as
  // progress.
  if (kind == MoveKind::EndTurn || kind == MoveKind::PickUp) ++running_.turns;
  if (accepted) {
    ++running_.moves;
    lastProgress_ = Clock::now();
  }
}

void BotTable::CountRefusal(bool viewWasCurrent, const std::string& description) {
  // The run total counts every refusal, including those between games.
  ++refusals_;
  {
    std::lock_guard lock(mutex_);
    if (inGame_) ++running_.refused;
  }
  if (viewWasCurrent)
    Anomaly("move refused on a current view: " + description);
  else
    ++racedRefusals_;
}

void BotTable::Anomaly(const std::string& text) {
  std::lock_guard lock(mutex_);
  ++anomalyCount_;
  if (anomalies_.size() < kAnomaliesKept) anomalies_.push_back(text);
}

void BotTable::ViewFetched(const PlayerView& view, const std::string& who) {
  ++views_;
  auto problems = AuditView(view);
  bool badCount = false;
  for (const auto& p : problems) {
    // A view with several count problems adds only one to the bad-count tally, but each problem is
    // its own anomaly.
    if (p.rfind("card count", 0) == 0 || p.find("appears twice") != std::string::npos) badCount = true;
    Anomaly(who + " fetched an unsound view: " + p);
  }
  if (badCount) ++badCountViews_;
}

void BotTable::GameDealt() {
  std::lock_guard lock(mutex_);
  running_ = GameRecord{};
  // Numbered from the records so far, so abandoned games also advance the numbering.
  running_.number = static_cast<int>(done_.size()) + 1;
  inGame_ = true;
  gameStart_ = lastProgress_ = Clock::now();
}

// The caller holds the mutex; the callback runs under it too.
void BotTable::RecordLocked(GameRecord record) {
  record.seconds = std::chrono::duration<double>(Clock::now() - gameStart_).count();
  done_.push_back(record);
  inGame_ = false;
  lastProgress_ = Clock::now();
  if (onRecorded_) onRecorded_(done_.back(), static_cast<int>(done_.size()), games_);
}

bool BotTable::GameEnded(const PlayerView& view) {
  std::lock_guard lock(mutex_);
  if (!inGame_) return false;
  GameRecord r = running_;
  r.finished = true;
  // A draw when no loser is named or the loser field holds the draw text.
  r.draw = !view.loser || *view.loser == kDrawText;
  r.outcome = r.draw ? "draw" : *view.loser;
  RecordLocked(std::move(r));
  return true;
}

void BotTable::GameAbandoned(const std::string& why) {
  std::lock_guard lock(mutex_);
  if (!inGame_) return;
  GameRecord r = running_;
  r.outcome = "abandoned: " + why;
  RecordLocked(std::move(r));
}

bool BotTable::MoreGamesToDeal() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(done_.size()) < games_;
}

bool BotTable::AllGamesDone() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(done_.size()) >= games_;
}

int BotTable::CurrentGame() const {
  std::lock_guard lock(mutex_);
  return inGame_ ? running_.number : 0;
}

BotTable::Clock::time_point BotTable::LastProgress() const {
  std::lock_guard lock(mutex_);
  return lastProgress_;
}

int BotTable::MovesInCurrentGame() const {
  std::lock_guard lock(mutex_);
  return inGame_ ? running_.moves : 0;
}

void BotTable::SetFatal(const std::string& why) {
  // The anomaly is recorded before the flag is set, so once Supervise sees the flag, the reason is
  // already listed.
  Anomaly(why);
  fatal_ = true;
}

std::vector<GameRecord> BotTable::Games() const {
  std::lock_guard lock(mutex_);
  return done_;
}

std::vector<std::string> BotTable::Anomalies() const {
  std::lock_guard lock(mutex_);
  return anomalies_;
}

long BotTable::AnomalyCount() const {
  std::lock_guard lock(mutex_);
  return anomalyCount_;
}
