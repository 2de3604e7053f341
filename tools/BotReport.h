#pragma once
// What a bots run prints: a row per game as it ends (with a progress line on
// a terminal), and at the end the operations, their latency percentiles,
// broadcasts received against sent, the audited views and the anomalies.
// The same figures can be written as JSON for scripts and tests.

#include <iosfwd>
#include <mutex>
#include <string>
#include <vector>

#include "BotTable.h"
#include "LatencyStats.h"

struct TunnelTally {
  std::string name;
  long callsMade = 0;  // state-changing calls this tunnel's bot made (0 for a listener)
  long received = 0;
};

struct RunSummary {
  std::vector<GameRecord> games;
  int gamesWanted = 0;
  long operations = 0;
  double seconds = 0;
  LatencySummary latency;
  std::vector<std::pair<std::string, LatencySummary>> latencyByOperation;
  long broadcastsSent = 0;
  std::vector<TunnelTally> bots;
  std::vector<TunnelTally> listeners;
  long viewsFetched = 0;
  long viewsWithBadCount = 0;
  long refusals = 0;
  long racedRefusals = 0;
  long anomalyCount = 0;
  std::vector<std::string> anomalies;
};

class GameRows {
public:
  GameRows(std::ostream& out, bool progressOnTerminal);
  void Header();
  void Row(const GameRecord& game, int done, int total);
  void Finish();  // clears the progress line

private:
  std::ostream& out_;
  bool progress_;
  std::mutex mutex_;
};

void PrintSummary(const RunSummary& summary, std::ostream& out);
void WriteSummaryJson(const RunSummary& summary, const std::string& path);
