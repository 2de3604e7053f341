/*
 * Collects latency samples per operation name and condenses them into a count, three nearest-rank
 * percentiles and the maximum. Recorders gather samples, MergeFrom combines them, and All or
 * ByOperation feed Summarize, which sorts before reading percentiles.
 */
#include "LatencyStats.h"

#include <algorithm>
#include <cmath>

double NearestRankPercentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  // Example: with 10 samples, p 90 gives rank ceil(9.0) = 9, the ninth smallest, and p 99 gives
  // ceil(9.9) = 10, the largest.
  auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
  // p 0 would give rank 0; clamping turns it into the smallest value.
  rank = std::clamp<std::size_t>(rank, 1, sorted.size());
  return sorted[rank - 1];
}

LatencySummary Summarize(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  LatencySummary s;
  s.count = samples.size();
  s.p50 = NearestRankPercentile(samples, 50);
  s.p90 = NearestRankPercentile(samples, 90);
  s.p99 = NearestRankPercentile(samples, 99);
  s.max = samples.empty() ? 0 : samples.back();
  return s;
}

void LatencyRecorder::Record(const std::string& operation, double milliseconds) {
  samples_[operation].push_back(milliseconds);
}

void LatencyRecorder::MergeFrom(const LatencyRecorder& other) {
  for (const auto& [op, values] : other.samples_) {
    auto& mine = samples_[op];
    mine.insert(mine.end(), values.begin(), values.end());
  }
}

std::vector<double> LatencyRecorder::All() const {
  std::vector<double> all;
  for (const auto& [op, values] : samples_) all.insert(all.end(), values.begin(), values.end());
  return all;
}
