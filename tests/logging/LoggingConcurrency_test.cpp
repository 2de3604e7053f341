// Many threads logging at once, as the service's workers and the UI thread do.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CapturingLogSinks.h"
#include "LoggingUnit.h"

namespace {

constexpr int kWriters = 4;
constexpr int kMessagesPerWriter = 700;

// Splits "...->:t<writer> <index>" into its writer and index.
bool ParseMessage(const std::string& line, int& writer, int& index) {
  const auto at = line.rfind("->:t");
  if (at == std::string::npos) return false;
  std::istringstream in(line.substr(at + 4));
  return static_cast<bool>(in >> writer >> index);
}

// With the line sink on, the history is trimmed after the outputs ran, so
// both trimming roads are exercised.
class LoggingConcurrency : public ::testing::TestWithParam<bool> {};

TEST_P(LoggingConcurrency, HistoryKeepsTheLastThousandLinesOfAllThreads) {
  TLogCapture log;
  std::shared_ptr<TCapturingLineSink> lines;
  if (GetParam()) lines = log.CaptureLines();
  auto otherViewer = std::make_shared<TCapturingViewerSink>();

  std::atomic<int> running{kWriters};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([w, &running] {
      for (int i = 0; i < kMessagesPerWriter; ++i) {
        if (i % 2 == 0) {
          TLogging::Send("t" + std::to_string(w) + " " + std::to_string(i), TLogSeverity::info);
        } else {
          TLogging::Send("t" + std::to_string(w) + " " + std::to_string(i), TLogObject{"T", "x"},
                         TLogSeverity::info);
        }
        TLogging::Send("filtered", TLogSeverity::debug);
      }
      --running;
    });
  }
  // Readers and state changes running alongside the writers.
  std::size_t largestSeen = 0;
  threads.emplace_back([&] {
    while (running > 0) {
      largestSeen = std::max(largestSeen, TLogging::LogHistory().size());
      TLogging::MethodStack();
    }
  });
  threads.emplace_back([&] {
    while (running > 0) {
      TLogging::EnterMethod("Work");
      TLogging::ExitMethod("Work");
      TLogging::SetLiveViewerSink(otherViewer);
      TLogging::SetLiveViewerSink(log.viewer);
    }
  });
  for (auto& thread : threads) thread.join();

  // Trimming may lag by one line per thread still in its outputs.
  EXPECT_LE(largestSeen, static_cast<std::size_t>(1000 + kWriters));
  EXPECT_EQ(TLogging::MethodStack(), std::vector<std::string>{"Start"});
  // Each message reached exactly one of the two viewers.
  EXPECT_EQ(log.viewer->Texts().size() + otherViewer->Texts().size(),
            static_cast<std::size_t>(kWriters * kMessagesPerWriter));
  if (lines) {
    EXPECT_EQ(lines->Texts().size(), static_cast<std::size_t>(kWriters * kMessagesPerWriter));
  }

  // The history is the newest window of all appends: per writer, a run of
  // consecutive indices ending with its last message.
  const auto history = TLogging::LogHistory();
  ASSERT_EQ(history.size(), 1000u);
  std::map<int, std::vector<int>> indices;
  for (const auto& line : history) {
    int writer = 0;
    int index = 0;
    ASSERT_TRUE(ParseMessage(line, writer, index)) << line;
    indices[writer].push_back(index);
  }
  for (const auto& [writer, seen] : indices) {
    for (std::size_t k = 0; k < seen.size(); ++k) {
      EXPECT_EQ(seen[k], kMessagesPerWriter - static_cast<int>(seen.size()) + static_cast<int>(k))
          << "writer " << writer;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(LineSink, LoggingConcurrency, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "on" : "off"; });

}  // namespace
