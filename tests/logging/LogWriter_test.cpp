// The log writer: outputs written on a thread of their own from a bounded
// queue, lines dropped and counted while an output is blocked, control
// characters made visible on the real outputs.

#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "LogEscape.h"
#include "LogSinks.h"
#include "LogWriter.h"
#include "LoggingUnit.h"

namespace {

using namespace std::chrono_literals;

TEST(LogEscape, ControlCharactersBecomeVisibleEscapes) {
  const struct {
    std::string text, written;
  } cases[] = {
      {"plain text", "plain text"},
      {"line\r\nforged", "line\\x0D\\x0Aforged"},
      {"\x1B[31mred", "\\x1B[31mred"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\there\x7F", "tab\\x09here\\x7F"},
      {"next\xC2\x85line \xC2\x9B", "next\\x85line \\x9B"},  // U+0085, U+009B
      {"caf\xC3\xA9 \xC2\xA0 \xE2\x82\xAC", "caf\xC3\xA9 \xC2\xA0 \xE2\x82\xAC"},  // printable, kept
      {"\xC2", "\xC2"},                                            // a cut sequence stays as it is
      {"back\\slash", "back\\slash"},
  };
  for (const auto& c : cases) EXPECT_EQ(VisibleControls(c.text), c.written) << c.written;
}

// An output that blocks until released, recording what it was given.
class TBlockingOutput {
public:
  void Write(const TLogRecord& record) {
    std::unique_lock<std::mutex> lock(FLock);
    FWritten.push_back(record.text);
    FChanged.notify_all();
    FChanged.wait(lock, [this] { return !FBlocked; });
  }
  void Release() {
    std::lock_guard<std::mutex> guard(FLock);
    FBlocked = false;
    FChanged.notify_all();
  }
  bool WaitForFirst() {
    std::unique_lock<std::mutex> lock(FLock);
    return FChanged.wait_for(lock, 30s, [this] { return !FWritten.empty(); });
  }
  std::vector<std::string> Written() {
    std::lock_guard<std::mutex> guard(FLock);
    return FWritten;
  }

private:
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FBlocked = true;
  std::vector<std::string> FWritten;
};

TEST(LogWriter, ABlockedOutputDropsWhatDoesNotFitAndSaysSoOnceDrained) {
  TBlockingOutput output;
  // Room for three records of "line N" (64 bytes of overhead each).
  TLogWriter writer([&](const TLogRecord& record) { output.Write(record); }, 3 * (64 + 7));
  ASSERT_TRUE(writer.Post({TLogOutput::standardError, "line 0", {}}));
  ASSERT_TRUE(output.WaitForFirst());  // the writer now hangs in line 0

  std::vector<bool> kept;
  for (int i = 1; i <= 10; ++i) kept.push_back(writer.Post({TLogOutput::standardError, "line " + std::to_string(i), {}}));
  EXPECT_EQ(kept, (std::vector<bool>{true, true, true, false, false, false, false, false, false, false}));
  EXPECT_FALSE(writer.Flush(50ms));

  output.Release();
  ASSERT_TRUE(writer.Flush(30s));
  EXPECT_EQ(output.Written(), (std::vector<std::string>{"line 0", "line 1", "line 2", "line 3",
                                                       TLogWriter::DroppedNotice(7)}));
  EXPECT_EQ(TLogWriter::DroppedNotice(7), "Logging dropped 7 lines: the output was not taking them");

  // Counted afresh: nothing further was lost.
  ASSERT_TRUE(writer.Post({TLogOutput::standardError, "after", {}}));
  ASSERT_TRUE(writer.Flush(30s));
  EXPECT_EQ(output.Written().back(), "after");
}

TEST(LogWriter, EachOutputHearsOfItsOwnLossesAndTheQueueIsWrittenBeforeStopping) {
  TBlockingOutput output;
  std::vector<TLogRecord> records;
  std::mutex recordsLock;
  {
    TLogWriter writer(
        [&](const TLogRecord& record) {
          output.Write(record);
          std::lock_guard<std::mutex> guard(recordsLock);
          records.push_back(record);
        },
        64 + 1 + 8);  // exactly the room for "f" and its file name
    writer.Post({TLogOutput::syslog, "s", {}});
    ASSERT_TRUE(output.WaitForFirst());
    writer.Post({TLogOutput::file, "f", "pelm.log"});    // queued
    writer.Post({TLogOutput::file, "g", "other.log"});   // dropped
    writer.Post({TLogOutput::syslog, "t", {}});          // dropped
    writer.Post({TLogOutput::syslog, "u", {}});          // dropped
    output.Release();
  }  // the destructor waits for the queue
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[1].text, "f");
  EXPECT_EQ(records[2].output, TLogOutput::syslog);
  EXPECT_EQ(records[2].text, TLogWriter::DroppedNotice(2));
  EXPECT_EQ(records[3].output, TLogOutput::file);
  EXPECT_EQ(records[3].text, TLogWriter::DroppedNotice(1));
  EXPECT_EQ(records[3].fileName, "other.log");
}

// A busy table's lines go to syslog and standard error in turn: the standard
// error ones of a batch still go out in few writes, in their order, none
// longer than the chunk unless a line is.
TEST(LogWriter, StandardErrorLinesOfABatchJoinAcrossOtherOutputs) {
  const std::vector<TLogRecord> batch = {
      {TLogOutput::standardError, "one", {}},  {TLogOutput::syslog, "s1", {}},
      {TLogOutput::standardError, "two\n", {}}, {TLogOutput::file, "f", "pelm.log"},
      {TLogOutput::syslog, "s2", {}},          {TLogOutput::standardError, "three", {}},
      {TLogOutput::standardError, std::string(12, 'x'), {}},
      {TLogOutput::standardError, "four", {}},
  };
  EXPECT_EQ(JoinStandardErrorLines(batch, 1024),
            (std::vector<std::string>{"one\ntwo\\x0A\nthree\nxxxxxxxxxxxx\nfour\n"}));
  EXPECT_EQ(JoinStandardErrorLines(batch, 16),
            (std::vector<std::string>{"one\ntwo\\x0A\n", "three\n", "xxxxxxxxxxxx\n", "four\n"}));
  EXPECT_TRUE(JoinStandardErrorLines({{TLogOutput::syslog, "s", {}}}, 1024).empty());
}

// The default debug output, read back from standard error: every call is one
// line however many line breaks its text holds, while the history keeps the
// text exactly.
TEST(LogWriter, StandardErrorGetsOneVisibleLinePerCall) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const int savedStderr = ::dup(STDERR_FILENO);
  ASSERT_TRUE(TLogging::FlushOutputs(30s));
  ::dup2(pipeFds[1], STDERR_FILENO);
  ::close(pipeFds[1]);
  auto previous = TLogging::SetDebugSink(std::make_shared<TStderrDebugSink>());
  auto previousViewer = TLogging::SetLiveViewerSink(std::make_shared<NullSinks::Viewer>());
  TLogging::ResetForTesting();

  const std::string forged = "Ann\r\n01/01/2026 00:00:00: Start->:Server Stopped\x1B[2J";
  TLogging::Send(forged, TLogSeverity::info);
  const bool flushed = TLogging::FlushOutputs(30s);

  ::dup2(savedStderr, STDERR_FILENO);
  ::close(savedStderr);
  TLogging::SetDebugSink(previous);
  TLogging::SetLiveViewerSink(previousViewer);
  ASSERT_TRUE(flushed);
  ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
  std::string written;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) written.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);

  EXPECT_EQ(written, ":Ann\\x0D\\x0A01/01/2026 00:00:00: Start->:Server Stopped\\x1B[2J\n");
  const auto history = TLogging::LogHistory();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].substr(history[0].size() - forged.size()), forged);
  TLogging::ResetForTesting();
}

}  // namespace
