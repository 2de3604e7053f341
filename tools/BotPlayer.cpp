/*
 * Runs one bot from setup to play. The constructor builds a session shared by the bot's HTTP
 * connection and its tunnel, draws a random seat token, and gives the tunnel a callback that marks
 * the view stale. Setup runs in order: OpenTunnel, Register, Deal (dealer only), then StartPlaying
 * starts the worker thread. The worker sleeps until the view is stale, a new deal is requested or
 * it must stop. It drops the lock while it fetches, decides and sends one move, so callbacks
 * arriving meanwhile only set the flag again.
 */
#include "BotPlayer.h"

#include <unistd.h>

#include <cstdio>

namespace {

// Uppercases ASCII letters only, so "Bot3" becomes "BOT3", the key name handed to DecideMove.
std::string UpperAscii(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Each failed step or deal is an anomaly; three in a row make the whole run fatal, and any success
// resets the count.
constexpr int kErrorsBeforeGivingUp = 3;

}  // namespace

BotPlayer::BotPlayer(int index, const ServerAddress& server, BotTable& table, bool dealer)
    : index_(index),
      name_("Bot" + std::to_string(index)),
      keyName_(UpperAscii(name_)),
      dealer_(dealer),
      table_(table),
      session_(std::make_shared<SessionId>()),
      http_(server.host, server.port, session_),
      api_(http_, &latencies_) {
  std::random_device rd;
  // Each random_device draw is printed as eight zero-padded hex digits, and the four words are
  // joined into one token.
  for (int i = 0; i < 4; ++i) {  // 128 random bits
    char word[9];
    std::snprintf(word, sizeof word, "%08x", static_cast<unsigned>(rd()));
    seatToken_ += word;
  }
  // The process id and a random draw keep manager names apart between runs that use the same bot
  // names.
  std::string mgr = name_ + "-" + std::to_string(::getpid()) + "-" + std::to_string(rd());
  // Runs on the tunnel's thread. Several updates before the worker wakes collapse into one stale
  // flag and so into one fetch.
  tunnel_ = std::make_unique<TunnelListener>(name_, server, session_,
                                             TunnelIdentity{mgr, "cb-" + name_, std::to_string(rd())}, [this] {
                                               std::lock_guard lock(mutex_);
                                               stale_ = true;
                                               wake_.notify_one();
                                             });
}

BotPlayer::~BotPlayer() {
  // Joining the worker first means no step is still using the connection or tunnel when they are
  // torn down.
  StopPlaying();
  tunnel_.reset();  // its thread calls back into this bot
}

void BotPlayer::OpenTunnel() {
  tunnel_->Open();
  tunnel_->Start();
}

void BotPlayer::CountCall() {
  ++callsMade_;
  table_.CountCall();
}

// The call is counted even when RegisterPlayer throws, because a refused call still makes the
// server broadcast once. The answer must parse as an integer; note that stoi also takes a leading
// number, so "12x" gives 12.
void BotPlayer::Register() {
  std::string id;
  try {
    id = api_.RegisterPlayer(name_, seatToken_);
  } catch (...) {
    CountCall();
    throw;
  }
  CountCall();
  try {
    id_ = std::stoi(id);
  } catch (const std::exception&) {
    throw std::runtime_error("RegisterPlayer answered \"" + id + "\" for " + name_ + ", not an id");
  }
}

// The call is counted before it is sent; the table starts a new game record only after the server
// accepts the deal.
void BotPlayer::Deal() {
  CountCall();
  if (!api_.Deal()) throw std::runtime_error("Deal answered false");
  table_.GameDealt();
}

void BotPlayer::StartPlaying() {
  {
    std::lock_guard lock(mutex_);
    // Set before the thread exists, so the worker's first wait returns at once.
    stale_ = true;  // look at the game once even if the deal's update came early
  }
  worker_ = std::thread([this] { Work(); });
}

void BotPlayer::RequestNewDeal() {
  std::lock_guard lock(mutex_);
  newDealRequested_ = true;
  wake_.notify_one();
}

void BotPlayer::StopPlaying() {
  {
    std::lock_guard lock(mutex_);
    // After a wake, stop_ is checked before the other flags, so pending updates and deal requests
    // are dropped.
    stop_ = true;
    wake_.notify_one();
  }
  if (worker_.joinable()) worker_.join();
}

void BotPlayer::Work() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stop_ || stale_ || newDealRequested_; });
    if (stop_) return;
    // A deal request takes precedence over a step, and both flags are cleared, so one pass serves
    // both.
    bool newDeal = newDealRequested_;
    newDealRequested_ = false;
    stale_ = false;
    // The lock is released for the network calls so that the tunnel callback never blocks on them;
    // consecutiveErrors_ is touched only by this thread.
    lock.unlock();
    try {
      if (newDeal)
        DealNext();
      else
        Step();
      consecutiveErrors_ = 0;
    } catch (const std::exception& e) {
      table_.Anomaly(name_ + ": " + e.what());
      if (++consecutiveErrors_ >= kErrorsBeforeGivingUp) table_.SetFatal(name_ + " gives up after repeated errors");
    }
    lock.lock();
  }
}

void BotPlayer::DealNext() {
  // CurrentGame is 0 when no game is running, so a game that has already ended is not recorded a
  // second time as abandoned.
  if (table_.CurrentGame() != 0) table_.GameAbandoned("no progress");
  if (table_.MoreGamesToDeal()) Deal();
}

void BotPlayer::Step() {
  RemoteResult doc = api_.PlayerUpdate(name_);
  PlayerView view = ParsePlayerView(doc.Value());
  table_.ViewFetched(view, name_);

  if (IsGameFinished(view)) {
    // Only the dealer records the end and deals. GameEnded answers false once the game is
    // recorded, so later finished views do not deal again.
    if (dealer_ && table_.GameEnded(view) && table_.MoreGamesToDeal()) Deal();
    return;
  }
  Move move = DecideMove(view, keyName_);
  // The raw document text must match exactly; any change to the state lets the same move be tried
  // again.
  if (refusedMove_ && *refusedMove_ == move && refusedView_ == doc.raw) {
    // Refused on this very state before: a refused pass still leaves beating
    // or picking up; anything else would only be refused again.
    if (move.kind != MoveKind::Pass) return;
    move = DecideMove(view, keyName_, false);
  }
  if (move.kind == MoveKind::None) return;

  std::string reason = Send(move);
  table_.CountMove(move.kind, reason.empty());
  if (reason.empty()) return;

  // Was the view still current? Fetch again: an unchanged state means the
  // server refused a move our rules allow, otherwise another bot got there first.
  RemoteResult again = api_.PlayerUpdate(name_);
  table_.ViewFetched(ParsePlayerView(again.Value()), name_);
  // An unchanged raw text means the refusal happened on a current view (an anomaly); a changed one
  // means the refusal was a race.
  bool current = again.raw == doc.raw;
  table_.CountRefusal(current, Describe(move) + ": \"" + reason + "\"");
  if (current) {
    refusedView_ = doc.raw;
    refusedMove_ = move;
  }
}

std::string BotPlayer::Send(const Move& move) {
  // Counted before the call, as with Register, whatever the answer.
  CountCall();
  switch (move.kind) {
    case MoveKind::Attack:
    // Attack, throw-in and pass all go through PlayCard with a single card.
    case MoveKind::ThrowIn:
    case MoveKind::Pass:
      return api_.PlayCard(id_, move.card);
    case MoveKind::Kill:
      return api_.KillCard(id_, move.card, move.target);
    case MoveKind::EndTurn:
    case MoveKind::PickUp:
      // The EndTurn answer is not read, so these moves always count as accepted.
      api_.EndTurn(id_);
      return {};
    case MoveKind::None:
      break;
  }
  return {};
}

std::string BotPlayer::Describe(const Move& move) const {
  // The text reads like "Bot2 (id 7) <kind> card 12 on 30"; the card and target parts are left out
  // when they are -1.
  std::string text = name_ + " (id " + std::to_string(id_) + ") " + MoveKindName(move.kind);
  if (move.card >= 0) text += " card " + std::to_string(move.card);
  if (move.target >= 0) text += " on " + std::to_string(move.target);
  return text;
}
