/*
 * Formats the results of a run. GameRows writes a fixed-width row per recorded game and, on a
 * terminal, keeps a progress line on stderr that it erases before each row and at Finish. A mutex
 * serialises rows, because each row comes from whichever bot thread records the game. PrintSummary
 * turns a RunSummary into the text report, and WriteSummaryJson writes the same figures with
 * rapidjson to a file.
 */
#include "BotReport.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

GameRows::GameRows(std::ostream& out, bool progressOnTerminal) : out_(out), progress_(progressOnTerminal) {}

void GameRows::Header() {
  out_ << "game  turns  moves  refused  seconds  outcome\n";
}

void GameRows::Row(const GameRecord& g, int done, int total) {
  std::lock_guard lock(mutex_);
  // "\r\033[K" returns to the line start and clears it, so the row on out_ does not land after the
  // progress text.
  if (progress_) std::cerr << "\r\033[K" << std::flush;
  // Game 3 with 12 turns, 85 moves, 0 refused and 1.567 s prints as "   3     12     85        0
  // 1.57  draw". std::fixed and the precision stay set on out_ afterwards.
  out_ << std::setw(4) << g.number << std::setw(7) << g.turns << std::setw(7) << g.moves << std::setw(9) << g.refused
       << std::setw(9) << std::fixed << std::setprecision(2) << g.seconds << "  " << g.outcome << std::endl;
  // The progress line is redrawn after each row, without a newline, so the next clear can erase
  // it.
  if (progress_) std::cerr << "games " << done << " / " << total << std::flush;
}

void GameRows::Finish() {
  std::lock_guard lock(mutex_);
  if (progress_) std::cerr << "\r\033[K" << std::flush;
}

namespace {

// Three fixed decimals, so 1.5 becomes "1.500".
std::string Ms(double v) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(3) << v;
  return s.str();
}

void PrintTunnels(const std::vector<TunnelTally>& tunnels, long sent, std::ostream& out) {
  // A tunnel counts as complete only when it received exactly as many broadcasts as were sent.
  long complete = std::count_if(tunnels.begin(), tunnels.end(), [&](const TunnelTally& t) { return t.received == sent; });
  // Least and most start from the first tunnel; an empty list reports 0 for both.
  long least = tunnels.empty() ? 0 : tunnels.front().received, most = least;
  for (const auto& t : tunnels) {
    least = std::min(least, t.received);
    most = std::max(most, t.received);
  }
  out << "listeners: " << tunnels.size() << " tunnels, " << complete << " received all " << sent
      << " (least " << least << ", most " << most << ")\n";
}

}  // namespace

void PrintSummary(const RunSummary& s, std::ostream& out) {
  // Only GameEnded sets draw, and it also sets finished, so draws are a subset of finished games
  // and finished minus draws is the number with a loser.
  long finished = std::count_if(s.games.begin(), s.games.end(), [](const GameRecord& g) { return g.finished; });
  long draws = std::count_if(s.games.begin(), s.games.end(), [](const GameRecord& g) { return g.draw; });
  out << "\ngames: " << finished << " of " << s.gamesWanted << " ended (" << finished - draws << " with a loser, "
      << draws << " drawn)\n";
  // For example, 5000 operations in 2.5 s gives 2000.0/s; a zero duration prints a rate of 0.
  double rate = s.seconds > 0 ? static_cast<double>(s.operations) / s.seconds : 0;
  out << "operations: " << s.operations << " in " << std::fixed << std::setprecision(2) << s.seconds << " s ("
      << std::setprecision(1) << rate << "/s)\n";
  out << "latency ms: p50 " << Ms(s.latency.p50) << " p90 " << Ms(s.latency.p90) << " p99 " << Ms(s.latency.p99)
      << " max " << Ms(s.latency.max) << '\n';
  for (const auto& [op, l] : s.latencyByOperation)
    out << "  " << std::left << std::setw(16) << op << std::right << std::setw(8) << l.count << "  p50 "
        << Ms(l.p50) << " p90 " << Ms(l.p90) << " p99 " << Ms(l.p99) << " max " << Ms(l.max) << '\n';
  // Each broadcast should reach every bot tunnel and listener. With 4 bots, 2 listeners and 1000
  // sent, the expected total is 6000.
  long delivered = 0, tunnels = static_cast<long>(s.bots.size() + s.listeners.size());
  for (const auto& t : s.bots) delivered += t.received;
  for (const auto& t : s.listeners) delivered += t.received;
  out << "broadcasts: sent " << s.broadcastsSent << " (one per state-changing call) to " << tunnels
      << " tunnels; delivered " << delivered << " of " << s.broadcastsSent * tunnels << '\n';
  out << "bot     calls  received  expected\n";
  for (const auto& b : s.bots)
    out << std::left << std::setw(6) << b.name << std::right << std::setw(7) << b.callsMade << std::setw(10)
        << b.received << std::setw(10) << s.broadcastsSent << (b.received == s.broadcastsSent ? "" : "  MISMATCH")
        << '\n';
  if (!s.listeners.empty()) PrintTunnels(s.listeners, s.broadcastsSent, out);
  out << "views fetched: " << s.viewsFetched << ", card count "
      << (s.viewsWithBadCount == 0 ? std::string("intact in all")
                                   : "wrong in " + std::to_string(s.viewsWithBadCount))
      << '\n';
  out << "refused moves: " << s.refusals << " (" << s.racedRefusals
      << " raced with another bot's move, not anomalies)\n";
  if (s.anomalyCount == 0) {
    out << "anomalies: none\n";
  } else {
    out << "anomalies: " << s.anomalyCount << '\n';
    // Only the kept anomaly texts are listed. With a count of 130 and 100 kept, the report ends
    // with "... and 30 more".
    for (const auto& a : s.anomalies) out << "  " << a << '\n';
    if (static_cast<long>(s.anomalies.size()) < s.anomalyCount)
      out << "  ... and " << s.anomalyCount - static_cast<long>(s.anomalies.size()) << " more\n";
  }
}

namespace {

// Writes the count and the percentiles as one object with the same keys that the text report
// prints.
void WriteLatency(rapidjson::PrettyWriter<rapidjson::StringBuffer>& w, const LatencySummary& l) {
  w.StartObject();
  w.Key("count");
  w.Uint64(l.count);
  w.Key("p50");
  w.Double(l.p50);
  w.Key("p90");
  w.Double(l.p90);
  w.Key("p99");
  w.Double(l.p99);
  w.Key("max");
  w.Double(l.max);
  w.EndObject();
}

void WriteTunnels(rapidjson::PrettyWriter<rapidjson::StringBuffer>& w, const std::vector<TunnelTally>& tunnels) {
  w.StartArray();
  for (const auto& t : tunnels) {
    w.StartObject();
    w.Key("name");
    w.String(t.name.c_str());
    w.Key("calls");
    w.Int64(t.callsMade);
    w.Key("received");
    w.Int64(t.received);
    w.EndObject();
  }
  w.EndArray();
}

}  // namespace

// The whole document is built in memory before the file is opened. An unopenable path throws after
// the text report is already printed. The per-operation latencies appear only in the text report.
void WriteSummaryJson(const RunSummary& s, const std::string& path) {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  w.Key("gamesWanted");
  w.Int(s.gamesWanted);
  w.Key("games");
  w.StartArray();
  for (const auto& g : s.games) {
    w.StartObject();
    w.Key("number");
    w.Int(g.number);
    w.Key("finished");
    w.Bool(g.finished);
    w.Key("draw");
    w.Bool(g.draw);
    w.Key("outcome");
    w.String(g.outcome.c_str());
    w.Key("turns");
    w.Int(g.turns);
    w.Key("moves");
    w.Int(g.moves);
    w.Key("refused");
    w.Int(g.refused);
    w.Key("seconds");
    w.Double(g.seconds);
    w.EndObject();
  }
  w.EndArray();
  w.Key("operations");
  w.Int64(s.operations);
  w.Key("seconds");
  w.Double(s.seconds);
  w.Key("latencyMs");
  WriteLatency(w, s.latency);
  w.Key("broadcastsSent");
  w.Int64(s.broadcastsSent);
  w.Key("bots");
  WriteTunnels(w, s.bots);
  w.Key("listeners");
  WriteTunnels(w, s.listeners);
  w.Key("viewsFetched");
  w.Int64(s.viewsFetched);
  // The key is viewsWithBadCardCount, although the field is viewsWithBadCount.
  w.Key("viewsWithBadCardCount");
  w.Int64(s.viewsWithBadCount);
  w.Key("refusals");
  w.Int64(s.refusals);
  w.Key("racedRefusals");
  w.Int64(s.racedRefusals);
  w.Key("anomalyCount");
  w.Int64(s.anomalyCount);
  w.Key("anomalies");
  w.StartArray();
  for (const auto& a : s.anomalies) w.String(a.c_str());
  w.EndArray();
  w.EndObject();

  // Truncates any existing file at the path.
  std::ofstream file(path, std::ios::trunc);
  if (!file) throw std::runtime_error("cannot write the summary to " + path);
  file << buffer.GetString() << '\n';
}
