// The bounded history and the line sink that sees every history line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CapturingLogSinks.h"
#include "LoggingUnit.h"

namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The history is trimmed on two roads: at once when no line sink or file
// watches, and after the outputs when one does. Both must keep 1000 lines.
class LoggingHistoryBound : public ::testing::TestWithParam<bool> {};

TEST_P(LoggingHistoryBound, KeepsTheNewestThousandLines) {
  TLogCapture log;
  std::shared_ptr<TCapturingLineSink> lines;
  if (GetParam()) lines = log.CaptureLines();

  for (int i = 0; i <= 1000; ++i) TLogging::Send("m" + std::to_string(i), TLogSeverity::info);
  auto history = TLogging::LogHistory();
  ASSERT_EQ(history.size(), 1000u);
  EXPECT_TRUE(EndsWith(history.front(), "->:m1")) << history.front();
  EXPECT_TRUE(EndsWith(history.back(), "->:m1000")) << history.back();

  TLogging::Send("extra", TLogObject{"T", "x"}, TLogSeverity::info);
  history = TLogging::LogHistory();
  ASSERT_EQ(history.size(), 1000u);
  EXPECT_TRUE(EndsWith(history.front(), "->:m2")) << history.front();
  EXPECT_TRUE(EndsWith(history.back(), "->:extra")) << history.back();

  if (lines) {
    const auto seen = lines->Texts();
    ASSERT_EQ(seen.size(), 1002u);
    EXPECT_TRUE(EndsWith(seen.front(), "->:m0"));
    EXPECT_EQ(std::vector<std::string>(seen.begin() + 2, seen.end()), history);
  }
}

INSTANTIATE_TEST_SUITE_P(LineSink, LoggingHistoryBound, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "on" : "off"; });

TEST(LoggingLineSink, NeedsBothTheSwitchAndASink) {
  TLogCapture log;
  auto lines = std::make_shared<TCapturingLineSink>();
  TLogging::SetLogSink(lines);
  TLogging::Send("before", TLogSeverity::info);
  EXPECT_TRUE(lines->Texts().empty());

  TLogging::SetUseLogSink(true);
  TLogging::Send("during", TLogSeverity::info);
  TLogging::SetLogSink(nullptr);
  TLogging::Send("after", TLogSeverity::info);

  ASSERT_EQ(lines->Texts().size(), 1u);
  EXPECT_EQ(lines->Texts()[0], TLogging::LogHistory()[1]);
  EXPECT_EQ(TLogging::LogHistory().size(), 3u);
}

// An output may read the logging state (or log) while it runs: no lock may
// be held around it. The line is already in the history when the sink sees it.
class TReadingSink : public ILogLineSink, public ILiveViewerSink {
public:
  void WriteLine(const std::string& line) override {
    const auto history = TLogging::LogHistory();
    lastLineWasInHistory = !history.empty() && history.back() == line;
  }
  void Send(const std::string&) override { sawStack = TLogging::MethodStack(); }
  void SendObject(const std::string&, const std::string&) override {}
  void EnterMethod(const std::string&) override {}
  void ExitMethod(const std::string&) override {}

  bool lastLineWasInHistory = false;
  std::vector<std::string> sawStack;
};

TEST(LoggingLineSink, OutputsMayCallBackIntoLogging) {
  TLogCapture log;
  auto sink = std::make_shared<TReadingSink>();
  TLogging::SetLogSink(sink);
  TLogging::SetUseLogSink(true);
  const auto previous = TLogging::SetLiveViewerSink(sink);
  TLogging::Send("m", TLogSeverity::info);
  TLogging::SetLiveViewerSink(previous);
  EXPECT_TRUE(sink->lastLineWasInHistory);
  EXPECT_EQ(sink->sawStack, std::vector<std::string>{"Start"});
}

}  // namespace
