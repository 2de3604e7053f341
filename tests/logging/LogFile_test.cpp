// The file output: off unless switched on, appending CR LF lines when on.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "CapturingLogSinks.h"
#include "LoggingUnit.h"

namespace {

namespace fs = std::filesystem;

// Reads in binary mode so CR LF pairs come back byte for byte, which the exact comparisons in
// HistoryLinesAreAppendedWithCrLf depend on.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LogFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX inside the string's own buffer, so after the call the
    // pattern holds the created directory's name; a null return fails the fixture before any test
    // body runs.
    std::string pattern = (fs::temp_directory_path() / "pelm-logfile-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    FDir = pattern;
  }
  // The error_code overload keeps a failed removal from throwing out of TearDown.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(FDir, ignored);
  }
  bool DirIsEmpty() const { return fs::is_empty(FDir); }

  fs::path FDir;
  TLogCapture FLog;
};

TEST_F(LogFileTest, NothingIsWrittenWhileTheFileOutputIsOff) {
  const fs::path oldDir = fs::current_path();
  // The working directory is moved into FDir so that a file written under a relative default name
  // would land there and make DirIsEmpty false.
  fs::current_path(FDir);
  TLogging::Send("Server Started", TLogSeverity::info);
  TLogging::Send("PelServer Error", TLogObject{"T", "x"}, TLogSeverity::info);
  TLogging::AppendStrToFile("line");
  fs::current_path(oldDir);
  EXPECT_TRUE(DirIsEmpty());

  // A file name alone does not switch the output on.
  TLogging::SetLogFileName((FDir / "pelm.log").string());
  TLogging::Send("m", TLogSeverity::info);
  TLogging::AppendStrToFile("line");
  // Waits for queued output, so a late file write cannot appear after the emptiness check.
  ASSERT_TRUE(TLogging::FlushOutputs(std::chrono::seconds(10)));
  EXPECT_TRUE(DirIsEmpty());
}

TEST_F(LogFileTest, HistoryLinesAreAppendedWithCrLf) {
  const fs::path existing = FDir / "existing.log";
  std::ofstream(existing, std::ios::binary) << "old\r\n";
  const fs::path fresh = FDir / "fresh.log";

  // The file keeps "old\r\n" and gains lines, so writes append rather than truncate; lines follow
  // the name current when sent; AppendStrToFile writes "direct" without adding to the history,
  // hence three history lines.
  TLogging::SetLogToFile(true);
  TLogging::SetLogFileName(existing.string());
  TLogging::Send("a", TLogSeverity::info);
  TLogging::Send("b", TLogObject{"T", "x"}, TLogSeverity::info);
  TLogging::AppendStrToFile("direct");
  TLogging::SetLogFileName(fresh.string());
  TLogging::Send("c", TLogSeverity::info);
  ASSERT_TRUE(TLogging::FlushOutputs(std::chrono::seconds(10)));

  const auto history = TLogging::LogHistory();
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(ReadAll(existing), "old\r\n" + history[0] + "\r\n" + history[1] + "\r\ndirect\r\n");
  EXPECT_EQ(ReadAll(fresh), history[2] + "\r\n");
}

TEST_F(LogFileTest, UnwritableFileIsIgnored) {
  TLogging::SetLogToFile(true);
  // The parent directory does not exist, so the file cannot be opened; the message still reaches
  // history and viewer, and nothing is created.
  TLogging::SetLogFileName((FDir / "missing" / "pelm.log").string());
  EXPECT_NO_THROW(TLogging::Send("m", TLogSeverity::info));
  EXPECT_NO_THROW(TLogging::AppendStrToFile("line"));
  EXPECT_TRUE(TLogging::FlushOutputs(std::chrono::seconds(10)));
  EXPECT_EQ(TLogging::LogHistory().size(), 1u);
  EXPECT_EQ(FLog.viewer->Texts(), std::vector<std::string>{"info::m"});
  EXPECT_TRUE(DirIsEmpty());
}

}  // namespace
