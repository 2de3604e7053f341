#pragma once
// Operation latencies per operation name, and their percentiles.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

struct LatencySummary {
  std::size_t count = 0;
  double p50 = 0, p90 = 0, p99 = 0, max = 0;
};

// Nearest-rank percentile of an ascending sample: the smallest value with at
// least p percent of the sample at or below it. 0 for an empty sample.
double NearestRankPercentile(const std::vector<double>& sorted, double p);
LatencySummary Summarize(std::vector<double> samples);

// One recorder per thread; merged once the threads have finished.
class LatencyRecorder {
public:
  void Record(const std::string& operation, double milliseconds);
  void MergeFrom(const LatencyRecorder& other);
  std::vector<double> All() const;
  const std::map<std::string, std::vector<double>>& ByOperation() const { return samples_; }

private:
  std::map<std::string, std::vector<double>> samples_;
};
