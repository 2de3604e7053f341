// The texts one message leaves in the history, the live viewer and the debug
// output, and which severities get through the level filter.

#include <gtest/gtest.h>

#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "CapturingLogSinks.h"
#include "LoggingUnit.h"

namespace pelmtest {
// Kept in a named namespace so ObjectTextNamesTheDynamicType can expect the qualified name
// "pelmtest::TGameError".
struct TGameError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
}  // namespace pelmtest

namespace {

using Texts = std::vector<std::string>;
using TKind = TCapturingViewerSink::TKind;

// Short date, blank, long time of the process locale, written independently
// of the logging code.
std::string LocalStamp(std::time_t second) {
  std::tm local{};
  // localtime_r fills the caller's struct; strftime returns the number of characters written,
  // which sizes the string, and "%x %X" are the locale's date and time.
  localtime_r(&second, &local);
  char buffer[128];
  return std::string(buffer, std::strftime(buffer, sizeof buffer, "%x %X", &local));
}

// Checks that the history holds one line: the stamp of the moment just gone
// (the second may have ticked over since) followed by `rest`.
void ExpectSingleHistoryLine(const std::string& rest) {
  const auto history = TLogging::LogHistory();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_FALSE(history[0].empty());
  // Accepting both now and now - 1 covers the tick: a line stamped at 12:00:00 and checked at
  // 12:00:01 matches the second form.
  const std::time_t now = std::time(nullptr);
  const bool matches = history[0] == LocalStamp(now) + rest || history[0] == LocalStamp(now - 1) + rest;
  EXPECT_TRUE(matches) << "history line: \"" << history[0] << "\", expected stamp + \"" << rest << "\"";
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(LoggingTexts, InfoMessageReachesHistoryViewerAndDebugOutput) {
  TLogCapture log;
  TLogging::Send("Server Stopped", TLogSeverity::info);
  // One message yields three texts: the viewer gets "severity:prefix:message", the debug output
  // "prefix:message", and the history the stamp, ": ", the method stack, "->", then
  // "prefix:message".
  EXPECT_EQ(log.viewer->Texts(), Texts{"info::Server Stopped"});
  EXPECT_EQ(log.debug->Texts(), Texts{":Server Stopped"});
  ExpectSingleHistoryLine(": Start->:Server Stopped");
}

TEST(LoggingTexts, EmptyMessageKeepsTheSeparators) {
  TLogCapture log;
  // With an empty message every separator remains, so the texts end in the colon.
  TLogging::Send("", TLogSeverity::info);
  EXPECT_EQ(log.viewer->Texts(), Texts{"info::"});
  EXPECT_EQ(log.debug->Texts(), Texts{":"});
  ExpectSingleHistoryLine(": Start->:");
}

TEST(LoggingTexts, PrefixGoesBeforeTheColonInEveryText) {
  TLogCapture log;
  // The prefix fills the slot between the severity (or stack) and the colon, e.g.
  // "error:Pelm:Deal" and ": Start->Pelm:Deal".
  TLogging::SetLogPrefix("Pelm");
  TLogging::Send("Deal", TLogSeverity::error);
  EXPECT_EQ(log.viewer->Texts(), Texts{"error:Pelm:Deal"});
  EXPECT_EQ(log.debug->Texts(), Texts{"Pelm:Deal"});
  ExpectSingleHistoryLine(": Start->Pelm:Deal");
}

struct TFilterCase {
  const char* name;
  TLogSeverity level;
  TLogSeverity severity;
  Texts viewer;
  Texts debug;
};

class LoggingFilter : public ::testing::TestWithParam<TFilterCase> {};

TEST_P(LoggingFilter, SeverityAgainstLevel) {
  const TFilterCase& c = GetParam();
  TLogCapture log;
  // The level is a threshold: at info, fatal, error and info pass while debug and debug2 do not;
  // at fatal even error is filtered; at debug2 everything passes.
  TLogging::SetLogLevel(c.level);
  TLogging::Send("m", c.severity);
  EXPECT_EQ(log.viewer->Texts(), c.viewer);
  EXPECT_EQ(log.debug->Texts(), c.debug);
  const auto history = TLogging::LogHistory();
  // The history gets a line exactly when the viewer does, so an empty expected viewer list also
  // means an empty history.
  if (c.viewer.empty()) {
    EXPECT_TRUE(history.empty());
  } else {
    ASSERT_EQ(history.size(), 1u);
    EXPECT_TRUE(EndsWith(history[0], ": Start->:m")) << history[0];
  }
}

// Each case's name becomes the test name suffix, so names must stay valid identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoggingFilter,
    ::testing::Values(
        TFilterCase{"fatal_at_info", TLogSeverity::info, TLogSeverity::fatal, {"fatal::m"}, {":m"}},
        TFilterCase{"error_at_info", TLogSeverity::info, TLogSeverity::error, {"error::m"}, {":m"}},
        TFilterCase{"info_at_info", TLogSeverity::info, TLogSeverity::info, {"info::m"}, {":m"}},
        TFilterCase{"debug_at_info", TLogSeverity::info, TLogSeverity::debug, {}, {}},
        TFilterCase{"debug2_at_info", TLogSeverity::info, TLogSeverity::debug2, {}, {}},
        TFilterCase{"error_at_fatal", TLogSeverity::fatal, TLogSeverity::error, {}, {}},
        TFilterCase{"debug_at_debug2", TLogSeverity::debug2, TLogSeverity::debug, {"debug::m"}, {":m"}},
        // debug2 is for the viewer alone, never the debug output.
        TFilterCase{"debug2_at_debug2", TLogSeverity::debug2, TLogSeverity::debug2, {"debug2::m"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoggingTexts, ShortcutsUseErrorInfoAndDebug) {
  TLogCapture log;
  // The default level is info, so LogD's debug message is filtered while LogE and LogI pass as
  // error and info.
  EXPECT_EQ(TLogging::LogLevel(), TLogSeverity::info);
  TLogging::LogE("a");
  TLogging::LogI("b");
  TLogging::LogD("c");
  EXPECT_EQ(log.viewer->Texts(), (Texts{"error::a", "info::b"}));
  EXPECT_EQ(log.debug->Texts(), (Texts{":a", ":b"}));
  EXPECT_EQ(TLogging::LogHistory().size(), 2u);
}

TEST(LoggingObject, ExceptionIsShownBesideTheMessageWhateverTheSeverity) {
  TLogCapture log;
  try {
    throw std::out_of_range("List index out of bounds (5)");
  } catch (const std::exception& e) {
    // Sent at debug2 while the level is info, yet the object entry reaches the viewer and the
    // history; the debug output stays empty.
    TLogging::Send("PelServer Error", e, TLogSeverity::debug2);
  }
  using TEntry = TCapturingViewerSink::TEntry;
  EXPECT_EQ(log.viewer->Entries(),
            (std::vector<TEntry>{{TKind::object, ":PelServer Error", "std::out_of_range: List index out of bounds (5)"}}));
  EXPECT_TRUE(log.debug->Texts().empty());
  ExpectSingleHistoryLine(": Start->:PelServer Error");
}

TEST(LoggingObject, ObjectTextNamesTheDynamicType) {
  const pelmtest::TGameError error("seat taken");
  const std::exception& asBase = error;
  // Passed through a std::exception reference, so the recorded type name is the dynamic one;
  // Describe joins type and text with ": ", and with an empty type name gives the text alone.
  const TLogObject object = TLogObject::FromException(asBase);
  EXPECT_EQ(object.typeName, "pelmtest::TGameError");
  EXPECT_EQ(object.text, "seat taken");
  EXPECT_EQ(object.Describe(), "pelmtest::TGameError: seat taken");
  EXPECT_EQ((TLogObject{"", "plain"}).Describe(), "plain");
}

TEST(LoggingTexts, ViewerSwitchedOffLeavesOnlyTheHistory) {
  TLogCapture log;
  // Switching the code site off silences the viewer, including method entries and exits, and the
  // debug output, while the history still records both messages.
  TLogging::SetUseCodeSite(false);
  TLogging::Send("a", TLogSeverity::info);
  TLogging::Send("b", TLogObject{"T", "x"}, TLogSeverity::info);
  TLogging::EnterMethod("M");
  TLogging::ExitMethod("M");
  EXPECT_TRUE(log.viewer->Entries().empty());
  EXPECT_TRUE(log.debug->Texts().empty());
  EXPECT_EQ(TLogging::LogHistory().size(), 2u);
}

class TThrowingViewer : public ILiveViewerSink {
public:
  void Send(const std::string&) override { throw std::runtime_error("viewer down"); }
  void SendObject(const std::string&, const std::string&) override { throw std::runtime_error("viewer down"); }
  void EnterMethod(const std::string&) override { throw std::runtime_error("viewer down"); }
  void ExitMethod(const std::string&) override { throw std::runtime_error("viewer down"); }
};

// Logging runs inside exception handlers and engine operations: a failing
// output must neither reach the caller nor stop the outputs after it.
TEST(LoggingTexts, FailingViewerDoesNotReachTheCaller) {
  TLogCapture log;
  // SetLiveViewerSink returns the sink it replaces, restored below; despite the throwing viewer,
  // the debug output still receives ":a", and only the plain message, not the object one, goes
  // there.
  const auto previous = TLogging::SetLiveViewerSink(std::make_shared<TThrowingViewer>());
  EXPECT_NO_THROW(TLogging::Send("a", TLogSeverity::info));
  EXPECT_NO_THROW(TLogging::Send("b", TLogObject{"T", "x"}, TLogSeverity::info));
  EXPECT_NO_THROW(TLogging::EnterMethod("M"));
  EXPECT_NO_THROW(TLogging::ExitMethod("M"));
  TLogging::SetLiveViewerSink(previous);
  EXPECT_EQ(log.debug->Texts(), Texts{":a"});
  EXPECT_EQ(TLogging::LogHistory().size(), 2u);
}

TEST(LoggingMethodStack, StackTextAppearsInLinesAndExitPopsPastStart) {
  TLogCapture log;
  TLogging::EnterMethod("Deal");
  TLogging::EnterMethod("Shuffle");
  TLogging::Send("x", TLogSeverity::info);
  // The name is not compared: the last entry goes whatever is passed.
  TLogging::ExitMethod("Other");
  TLogging::Send("y", TLogSeverity::info);
  TLogging::ExitMethod("Deal");
  // Popping "Start" empties the stack; a further exit leaves it empty, and a line sent then shows
  // an empty stack as ": ->:z".
  TLogging::ExitMethod("Start");
  EXPECT_TRUE(TLogging::MethodStack().empty());
  TLogging::ExitMethod("Again");
  EXPECT_TRUE(TLogging::MethodStack().empty());
  TLogging::Send("z", TLogSeverity::info);

  const auto history = TLogging::LogHistory();
  ASSERT_EQ(history.size(), 3u);
  EXPECT_TRUE(EndsWith(history[0], ": Start,Deal,Shuffle->:x")) << history[0];
  EXPECT_TRUE(EndsWith(history[1], ": Start,Deal->:y")) << history[1];
  EXPECT_TRUE(EndsWith(history[2], ": ->:z")) << history[2];

  using TEntry = TCapturingViewerSink::TEntry;
  const auto entries = log.viewer->Entries();
  // Nine entries: two enters, message x, exit Other, message y, exits Deal, Start and Again,
  // message z; exits reach the viewer even when the stack is already empty.
  ASSERT_EQ(entries.size(), 9u);
  EXPECT_EQ(entries[0], (TEntry{TKind::enterMethod, "Deal", ""}));
  EXPECT_EQ(entries[3], (TEntry{TKind::exitMethod, "Other", ""}));
  EXPECT_EQ(entries[7], (TEntry{TKind::exitMethod, "Again", ""}));
}

TEST(LoggingState, ResetRestoresTheStartUpState) {
  TLogCapture log;
  TLogging::EnterMethod("M");
  TLogging::SetLogLevel(TLogSeverity::debug2);
  TLogging::SetUseCodeSite(false);
  TLogging::SetLogPrefix("P");
  TLogging::Send("m", TLogSeverity::info);
  // Besides undoing the changes above, the reset leaves file output and the line sink off and the
  // history limit at 1000 lines.
  TLogging::ResetForTesting();
  EXPECT_TRUE(TLogging::LogHistory().empty());
  EXPECT_EQ(TLogging::MethodStack(), Texts{"Start"});
  EXPECT_EQ(TLogging::LogLevel(), TLogSeverity::info);
  EXPECT_TRUE(TLogging::UseCodeSite());
  EXPECT_EQ(TLogging::LogPrefix(), "");
  EXPECT_FALSE(TLogging::LogToFile());
  EXPECT_FALSE(TLogging::UseLogSink());
  EXPECT_EQ(TLogging::MaxHistoryLines(), 1000);
}

}  // namespace
