/*
 * Checks Summarize and NearestRankPercentile, which take nearest-rank percentiles of latency
 * samples, and LatencyRecorder, which keeps samples per operation name and can absorb another
 * recorder's samples.
 */
#include <gtest/gtest.h>

#include "LatencyStats.h"

TEST(LatencyStats, NearestRankPercentiles) {
  std::vector<double> samples;
  for (int i = 100; i >= 1; --i) samples.push_back(i);  // unsorted on purpose
  auto s = Summarize(samples);
  EXPECT_EQ(s.count, 100u);
  // For 100 samples the rank is p × 100 / 100, so p50 is the 50th smallest value.
  EXPECT_EQ(s.p50, 50);
  EXPECT_EQ(s.p90, 90);
  EXPECT_EQ(s.p99, 99);
  EXPECT_EQ(s.max, 100);

  // Small samples: the rank rounds up, never below the first value.
  std::vector<double> three{3, 1, 2};
  auto t = Summarize(three);
  // For three samples the p50 rank is ceil(1.5) = 2, giving 2, and the p90 rank is ceil(2.7) = 3,
  // giving 3.
  EXPECT_EQ(t.p50, 2);
  EXPECT_EQ(t.p90, 3);
  // A percentile of 0 gives rank 0, which is raised to the first value.
  EXPECT_EQ(NearestRankPercentile({7}, 0), 7);
  // With no samples every figure is 0.
  EXPECT_EQ(Summarize({}).p99, 0);
}

TEST(LatencyStats, MergesRecordersPerOperation) {
  LatencyRecorder a, b;
  a.Record("PlayCard", 1);
  a.Record("PlayerUpdate", 2);
  b.Record("PlayCard", 3);
  a.MergeFrom(b);
  // b's samples are appended after a's under the same operation name.
  EXPECT_EQ(a.ByOperation().at("PlayCard"), (std::vector<double>{1, 3}));
  EXPECT_EQ(a.All().size(), 3u);
}
