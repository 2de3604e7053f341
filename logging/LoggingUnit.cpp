#include "LoggingUnit.h"

#include <atomic>
#include <ctime>
#include <deque>
#include <mutex>
#include <utility>

#include "LogSinks.h"
#include "LogTimestamp.h"
#include "LogWriter.h"

namespace {

constexpr int kMaxHistoryLines = 1000;
constexpr const char* kFirstMethod = "Start";

// The logging state, once per process. Every field but the level is guarded
// by `lock`; the level is atomic so that a filtered message costs no lock.
// Outputs are never called with `lock` held: a sink may log, read the history
// or be slow (syslog, a file) without stalling every other thread.
struct TLogState {
  std::mutex lock;
  std::deque<std::string> history;
  std::vector<std::string> methodStack{kFirstMethod};
  std::string methodStackText{kFirstMethod};
  std::atomic<TLogSeverity> logLevel{TLogSeverity::info};
  bool useCodeSite = true;
  std::string logPrefix;
  bool logToFile = false;
  std::string logFileName;
  bool useLogSink = false;
  std::shared_ptr<ILogLineSink> logSink;
  std::shared_ptr<ILiveViewerSink> viewer = std::make_shared<TSyslogViewerSink>();
  std::shared_ptr<IDebugSink> debug = std::make_shared<TStderrDebugSink>();
  TLogTimestamp timestamp;
};

// Never destroyed: threads and destructors of other statics may still log
// while the process exits.
TLogState& State() {
  static TLogState* const state = new TLogState;
  return *state;
}

std::string JoinCommaText(const std::vector<std::string>& entries) {
  std::string text;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text.push_back(',');
    text.append(entries[i]);
  }
  return text;
}

template <typename T>
T ReadField(T TLogState::*field) {
  TLogState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.*field;
}

// Returns the old value so that a released sink is destroyed outside the lock.
template <typename T>
T ExchangeField(T TLogState::*field, T value) {
  TLogState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  std::swap(s.*field, value);
  return value;
}

// A failing output must not reach the code that logged: logging reports
// nothing to its callers.
template <typename TCall>
void CallOutput(TCall&& call) noexcept {
  try {
    call();
  } catch (...) {
  }
}

// What a message left behind in the history, plus the outputs it still has
// to reach, as they were when the line was recorded.
struct TRecorded {
  std::string tagged;
  bool useCodeSite = false;
  std::shared_ptr<ILiveViewerSink> viewer;
  std::shared_ptr<IDebugSink> debug;
};

// Builds the history line of `tagged` under the lock. When `history` is full
// and no output watches the line, the buffer of the line about to fall out is
// reused for the new one.
std::string BuildLine(TLogState& s, const std::string& tagged, bool reuseOldest) {
  std::string line;
  if (reuseOldest) {
    line = std::move(s.history.front());
    s.history.pop_front();
    line.clear();
  }
  const std::string& stamp = s.timestamp.Text(std::time(nullptr));
  line.reserve(stamp.size() + 2 + s.methodStackText.size() + 2 + tagged.size());
  line.append(stamp).append(": ").append(s.methodStackText).append("->").append(tagged);
  return line;
}

// AddToHistory: append the line, hand it to the line sink and the file, then
// drop the oldest line once the history is over its bound.
TRecorded AddToHistory(TLogState& s, const std::string& mess) {
  TRecorded recorded;
  std::shared_ptr<ILogLineSink> lineSink;
  bool toFile = false;
  std::string line;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    recorded.tagged.reserve(s.logPrefix.size() + 1 + mess.size());
    recorded.tagged.append(s.logPrefix).append(":").append(mess);
    recorded.useCodeSite = s.useCodeSite;
    if (s.useCodeSite) {
      recorded.viewer = s.viewer;
      recorded.debug = s.debug;
    }
    if (s.useLogSink) lineSink = s.logSink;
    toFile = s.logToFile && !s.logFileName.empty();

    if (!lineSink && !toFile) {
      // Nobody sees the history between the append and the drop, so both
      // happen here, in one step.
      const bool full = s.history.size() >= static_cast<std::size_t>(kMaxHistoryLines);
      s.history.push_back(BuildLine(s, recorded.tagged, full));
      return recorded;
    }
    line = BuildLine(s, recorded.tagged, false);
    s.history.push_back(line);
  }

  if (lineSink) CallOutput([&] { lineSink->WriteLine(line); });
  if (toFile) TLogging::AppendStrToFile(line);

  std::lock_guard<std::mutex> guard(s.lock);
  if (s.history.size() > static_cast<std::size_t>(kMaxHistoryLines)) s.history.pop_front();
  return recorded;
}

}  // namespace

const char* TLogging::SeverityLabel(TLogSeverity severity) {
  switch (severity) {
    case TLogSeverity::fatal: return "fatal:";
    case TLogSeverity::error: return "error:";
    case TLogSeverity::info: return "info:";
    case TLogSeverity::debug: return "debug:";
    case TLogSeverity::debug2: return "debug2:";
  }
  return "";
}

void TLogging::Send(const std::string& mess, TLogSeverity severity) {
  TLogState& s = State();
  const TLogSeverity level = s.logLevel.load(std::memory_order_relaxed);
  if (static_cast<unsigned>(severity) > static_cast<unsigned>(level)) return;

  const TRecorded recorded = AddToHistory(s, mess);
  if (!recorded.useCodeSite) return;
  if (recorded.viewer) {
    const char* label = SeverityLabel(severity);
    std::string text;
    text.reserve(std::char_traits<char>::length(label) + recorded.tagged.size());
    text.append(label).append(recorded.tagged);
    CallOutput([&] { recorded.viewer->Send(text); });
  }
  // debug2 is meant for the viewer only.
  if (recorded.debug &&
      static_cast<unsigned>(severity) <= static_cast<unsigned>(TLogSeverity::debug)) {
    CallOutput([&] { recorded.debug->Write(recorded.tagged); });
  }
}

// Not filtered: an object is logged from an exception handler, and a caught
// exception is always worth keeping. The severity is deliberately unused.
void TLogging::Send(const std::string& mess, const TLogObject& instance, TLogSeverity) {
  const TRecorded recorded = AddToHistory(State(), mess);
  if (recorded.useCodeSite && recorded.viewer) {
    CallOutput([&] { recorded.viewer->SendObject(recorded.tagged, instance.Describe()); });
  }
}

void TLogging::Send(const std::string& mess, const std::exception& instance, TLogSeverity severity) {
  Send(mess, TLogObject::FromException(instance), severity);
}

void TLogging::LogE(const std::string& mess) { Send(mess, TLogSeverity::error); }
void TLogging::LogI(const std::string& mess) { Send(mess, TLogSeverity::info); }
void TLogging::LogD(const std::string& mess) { Send(mess, TLogSeverity::debug); }

void TLogging::EnterMethod(const std::string& methodName) {
  TLogState& s = State();
  std::shared_ptr<ILiveViewerSink> viewer;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    s.methodStack.push_back(methodName);
    s.methodStackText = JoinCommaText(s.methodStack);
    if (s.useCodeSite) viewer = s.viewer;
  }
  if (viewer) CallOutput([&] { viewer->EnterMethod(methodName); });
}

// Pops whatever is on top: calls are expected to pair up, and a stray exit
// must not throw from logging.
void TLogging::ExitMethod(const std::string& methodName) {
  TLogState& s = State();
  std::shared_ptr<ILiveViewerSink> viewer;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.methodStack.empty()) {
      s.methodStack.pop_back();
      s.methodStackText = JoinCommaText(s.methodStack);
    }
    if (s.useCodeSite) viewer = s.viewer;
  }
  if (viewer) CallOutput([&] { viewer->ExitMethod(methodName); });
}

void TLogging::AppendStrToFile(const std::string& SourceString) {
  TLogState& s = State();
  std::string fileName;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.logToFile) return;
    fileName = s.logFileName;
  }
  TLogWriter::Process().Post(TLogRecord{TLogOutput::file, SourceString, std::move(fileName)});
}

bool TLogging::FlushOutputs(std::chrono::milliseconds timeout) { return TLogWriter::Process().Flush(timeout); }

std::vector<std::string> TLogging::LogHistory() {
  TLogState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return {s.history.begin(), s.history.end()};
}

std::vector<std::string> TLogging::MethodStack() {
  TLogState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.methodStack;
}

int TLogging::MaxHistoryLines() { return kMaxHistoryLines; }

TLogSeverity TLogging::LogLevel() { return State().logLevel.load(std::memory_order_relaxed); }

void TLogging::SetLogLevel(TLogSeverity level) {
  State().logLevel.store(level, std::memory_order_relaxed);
}

bool TLogging::UseCodeSite() { return ReadField(&TLogState::useCodeSite); }
void TLogging::SetUseCodeSite(bool on) { ExchangeField(&TLogState::useCodeSite, on); }
std::string TLogging::LogPrefix() { return ReadField(&TLogState::logPrefix); }
void TLogging::SetLogPrefix(const std::string& prefix) { ExchangeField(&TLogState::logPrefix, prefix); }
bool TLogging::LogToFile() { return ReadField(&TLogState::logToFile); }
void TLogging::SetLogToFile(bool on) { ExchangeField(&TLogState::logToFile, on); }
std::string TLogging::LogFileName() { return ReadField(&TLogState::logFileName); }
void TLogging::SetLogFileName(const std::string& name) { ExchangeField(&TLogState::logFileName, name); }
bool TLogging::UseLogSink() { return ReadField(&TLogState::useLogSink); }
void TLogging::SetUseLogSink(bool on) { ExchangeField(&TLogState::useLogSink, on); }

void TLogging::SetLogSink(std::shared_ptr<ILogLineSink> sink) {
  ExchangeField(&TLogState::logSink, std::move(sink));
}

std::shared_ptr<ILiveViewerSink> TLogging::SetLiveViewerSink(std::shared_ptr<ILiveViewerSink> sink) {
  return ExchangeField(&TLogState::viewer, std::move(sink));
}

std::shared_ptr<IDebugSink> TLogging::SetDebugSink(std::shared_ptr<IDebugSink> sink) {
  return ExchangeField(&TLogState::debug, std::move(sink));
}

void TLogging::ResetForTesting() {
  TLogState& s = State();
  std::shared_ptr<ILogLineSink> releasedSink;
  std::lock_guard<std::mutex> guard(s.lock);
  s.history.clear();
  s.methodStack.assign(1, kFirstMethod);
  s.methodStackText = kFirstMethod;
  s.logLevel.store(TLogSeverity::info, std::memory_order_relaxed);
  s.useCodeSite = true;
  s.logPrefix.clear();
  s.logToFile = false;
  s.logFileName.clear();
  s.useLogSink = false;
  releasedSink = std::move(s.logSink);
}
