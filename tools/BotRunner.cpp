/*
 * Runs a whole bots session. BotRun finds the server, opens listen-only tunnels and one tunnel per
 * bot, refuses a server that seats strangers, then registers the bots, has bot 1 deal and starts
 * every worker. The main thread then polls: a failed tunnel makes the run fatal, and a stalled or
 * endless game is abandoned through a new-deal request to the dealer. After the bots stop, it
 * waits for the tunnels to catch up with the call count, closes them on a separate connection, and
 * reports as text and, optionally, JSON.
 */
#include "BotRunner.h"

#include <unistd.h>

#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "BotPlayer.h"
#include "BotReport.h"
#include "Commands.h"

namespace {

using Clock = std::chrono::steady_clock;
// A game past this many accepted moves is treated as endless and abandoned.
constexpr int kMovesBeforeAbandon = 20000;

std::string SecondsText(double seconds) {
  std::ostringstream text;
  // Default stream formatting, so 2.5 prints "2.5" and 10 prints "10".
  text << seconds;
  return text.str();
}

std::string Upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The bots need a table of their own: a seated stranger would be dealt
// cards and never play them.
void RequireOwnTable(PelmApi& api, int players) {
  // The bots are named Bot1..BotN; names are compared in upper case, so "bot1" and "BOT1" both
  // count as ours.
  std::set<std::string> ours;
  for (int i = 1; i <= players; ++i) ours.insert("BOT" + std::to_string(i));
  auto doc = api.Players();
  std::string strangers;
  // Members without a string "name" are skipped rather than counted as strangers.
  for (const auto& m : doc.Value().GetObject()) {
    if (!m.value.IsObject() || !m.value.HasMember("name") || !m.value["name"].IsString()) continue;
    std::string name = m.value["name"].GetString();
    if (!ours.count(Upper(name))) strangers += (strangers.empty() ? "" : ", ") + name;
  }
  if (!strangers.empty())
    throw std::runtime_error("the server already seats other players (" + strangers +
                             "); the bots need a server of their own (restart it, or reset it from its window)");
}

class BotRun {
public:
  BotRun(const ClientOptions& o, std::ostream& out)
      : options_(o), out_(out), table_(o.games), rows_(out, isatty(STDERR_FILENO) != 0) {}

  int Run() {
    ServerAddress server = LocateServer(options_);
    std::uint32_t seed = options_.seed.value_or(std::random_device{}());
    out_ << "server " << server.host << ':' << server.port << ", " << options_.players << " bots, "
         << options_.games << " games, seed " << seed;
    if (options_.listeners > 0) out_ << ", " << options_.listeners << " listening tunnels";
    out_ << '\n';
    // RecordLocked runs this callback while the table's mutex is held, on whichever thread records
    // the game.
    table_.OnGameRecorded([this](const GameRecord& g, int done, int total) { rows_.Row(g, done, total); });

    // Every tunnel exists before the first state-changing call, so each one
    // must receive exactly as many broadcasts as calls are made.
    OpenListeners(server);
    for (int i = 1; i <= options_.players; ++i)
      bots_.push_back(std::make_unique<BotPlayer>(i, server, table_, i == 1));
    for (auto& b : bots_) b->OpenTunnel();
    // Uses bot 1's API before any worker starts, as Api() requires.
    RequireOwnTable(bots_.front()->Api(), options_.players);

    // Timing starts at registration, so opening the tunnels is not part of the run's seconds.
    auto start = Clock::now();
    for (auto& b : bots_) b->Register();
    rows_.Header();
    bots_.front()->Deal();
    // The first deal happens before any worker exists; StartPlaying marks every bot stale, so each
    // one looks at the game even if the deal's update has already arrived.
    for (auto& b : bots_) b->StartPlaying();
    Supervise();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& b : bots_) b->StopPlaying();
    rows_.Finish();

    Drain();
    CloseTunnels(server);
    RunSummary summary = Summarize(seconds);
    PrintSummary(summary, out_);
    if (!options_.summaryPath.empty()) WriteSummaryJson(summary, options_.summaryPath);
    // Exit 0 needs one record per wanted game, every one finished, and no anomalies; an abandoned
    // game gives 1.
    bool allEnded = static_cast<int>(summary.games.size()) == options_.games &&
                    std::all_of(summary.games.begin(), summary.games.end(), [](const GameRecord& g) { return g.finished; });
    return summary.anomalyCount == 0 && allEnded ? 0 : 1;
  }

private:
  void OpenListeners(const ServerAddress& server) {
    std::random_device rd;
    for (int i = 1; i <= options_.listeners; ++i) {
      std::string mgr = "Listener" + std::to_string(i) + "-" + std::to_string(::getpid()) + "-" + std::to_string(rd());
      // Each listener gets a fresh session and no update callback, so it only counts broadcasts.
      listeners_.push_back(std::make_unique<TunnelListener>("Listener" + std::to_string(i), server,
                                                            std::make_shared<SessionId>(),
                                                            TunnelIdentity{mgr, "cb-listener", std::to_string(rd())}));
      listeners_.back()->Open();
      listeners_.back()->Start();
    }
  }

  std::vector<TunnelListener*> AllTunnels() {
    std::vector<TunnelListener*> all;
    for (auto& b : bots_) all.push_back(&b->Tunnel());
    for (auto& l : listeners_) all.push_back(l.get());
    return all;
  }

  // Waits for the games; abandons one that stops making progress.
  void Supervise() {
    // Converts fractional seconds, so 2.5 becomes 2500 ms in the clock's own units.
    auto stall = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options_.stallSeconds));
    // Starting at the clock's epoch lets the first abandon request fire at once; later requests
    // are spaced at least one stall period apart.
    Clock::time_point lastRequest{};
    while (!table_.AllGamesDone() && !table_.Fatal()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      for (auto* t : AllTunnels())
        if (auto why = t->Failure(); !why.empty() && failedTunnels_.insert(t).second)
          table_.SetFatal("tunnel of " + t->Name() + ": " + why);
      auto now = Clock::now();
      bool stalled = now - table_.LastProgress() > stall;
      // Counts only accepted moves of the running game; between games it is 0.
      bool endless = table_.MovesInCurrentGame() > kMovesBeforeAbandon;
      if ((stalled || endless) && now - lastRequest > stall) {
        table_.Anomaly("game " + std::to_string(table_.CurrentGame()) +
                       (stalled ? " made no progress for " + SecondsText(options_.stallSeconds) + " s"
                                : " went past " + std::to_string(kMovesBeforeAbandon) + " moves"));
        bots_.front()->RequestNewDeal();
        lastRequest = now;
      }
    }
  }

  // Every call was answered after its broadcast was queued, so the tunnels
  // only need time to fetch what is waiting for them.
  void Drain() {
    // Read after every bot has stopped, so no more calls can raise it.
    long sent = table_.Calls();
    auto deadline = Clock::now() + std::chrono::seconds(20);
    auto all = AllTunnels();
    while (Clock::now() < deadline) {
      // A tunnel that stopped running no longer holds up the wait of at most 20 s.
      bool done = std::all_of(all.begin(), all.end(), [&](TunnelListener* t) { return t->Received() >= sent || !t->Running(); });
      if (done) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Any count other than sent is an anomaly, including more than sent.
    for (auto* t : all)
      if (t->Received() != sent)
        table_.Anomaly("tunnel of " + t->Name() + " received " + std::to_string(t->Received()) + " broadcasts of " +
                       std::to_string(sent) + " sent");
  }

  // On a connection of its own, so that closing is not counted with the play.
  void CloseTunnels(const ServerAddress& server) {
    // A fresh session keeps these closing calls out of every bot's counts and latencies.
    HttpConnection http(server.host, server.port, std::make_shared<SessionId>());
    PelmApi control(http);
    // Every tunnel is stopped first, and failures are checked afterwards, so failures caused by
    // stopping are also caught; tunnels already reported during supervision are skipped.
    for (auto* t : AllTunnels()) t->Stop(control);
    for (auto* t : AllTunnels())
      if (auto why = t->Failure(); !why.empty() && failedTunnels_.insert(t).second)
        table_.Anomaly("tunnel of " + t->Name() + ": " + why);
  }

  RunSummary Summarize(double seconds) {
    RunSummary s;
    s.games = table_.Games();
    s.gamesWanted = options_.games;
    LatencyRecorder all;
    // Only the bots' recorders are merged; the operation count is the number of timed samples.
    for (auto& b : bots_) all.MergeFrom(b->Latencies());
    auto samples = all.All();
    s.operations = static_cast<long>(samples.size());
    s.seconds = seconds;
    // The leading :: selects the free Summarize function, not this member.
    s.latency = ::Summarize(std::move(samples));
    for (const auto& [op, values] : all.ByOperation()) s.latencyByOperation.emplace_back(op, ::Summarize(values));
    s.broadcastsSent = table_.Calls();
    for (auto& b : bots_) s.bots.push_back({b->Name(), b->CallsMade(), b->Tunnel().Received()});
    for (auto& l : listeners_) s.listeners.push_back({l->Name(), 0, l->Received()});
    s.viewsFetched = table_.ViewsFetched();
    s.viewsWithBadCount = table_.ViewsWithBadCount();
    s.refusals = table_.Refusals();
    s.racedRefusals = table_.RacedRefusals();
    s.anomalyCount = table_.AnomalyCount();
    s.anomalies = table_.Anomalies();
    return s;
  }

  const ClientOptions& options_;
  std::ostream& out_;
  BotTable table_;
  GameRows rows_;
  std::vector<std::unique_ptr<TunnelListener>> listeners_;
  std::vector<std::unique_ptr<BotPlayer>> bots_;
  std::set<TunnelListener*> failedTunnels_;  // each reported once
};

}  // namespace

// Builds a BotRun for this one call and returns its exit code.
int RunBots(const ClientOptions& options, std::ostream& out) { return BotRun(options, out).Run(); }
