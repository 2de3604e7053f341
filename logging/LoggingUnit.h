#pragma once
// Process-wide logging: a bounded in-memory history plus two outputs (the live
// viewer and the debug output), each behind a small sink interface so that
// tests and benchmarks can capture or discard what is written.

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

enum class TLogSeverity : std::uint8_t { fatal = 0, error = 1, info = 2, debug = 3, debug2 = 4 };

// The live log viewer: receives labelled messages, messages with an object
// shown beside them, and method enter/exit marks.
class ILiveViewerSink {
public:
  virtual ~ILiveViewerSink() = default;
  virtual void Send(const std::string& text) = 0;
  virtual void SendObject(const std::string& text, const std::string& objectText) = 0;
  virtual void EnterMethod(const std::string& name) = 0;
  virtual void ExitMethod(const std::string& name) = 0;
};

// The debug output: one text per call.
class IDebugSink {
public:
  virtual ~IDebugSink() = default;
  virtual void Write(const std::string& text) = 0;
};

// The pluggable line sink: receives every history line.
class ILogLineSink {
public:
  virtual ~ILogLineSink() = default;
  virtual void WriteLine(const std::string& line) = 0;
};

// An object logged beside a message: its type name and a description.
struct TLogObject {
  std::string typeName;
  std::string text;
  // The exception's dynamic type (demangled) and its what().
  static TLogObject FromException(const std::exception& e);
  // What the viewer shows beside the message: "TypeName: text", or the text
  // alone when the type is unknown.
  std::string Describe() const;
};

class TLogging {
public:
  TLogging() = delete;

  static void Send(const std::string& mess, TLogSeverity severity);
  static void Send(const std::string& mess, const TLogObject& instance, TLogSeverity severity);
  static void Send(const std::string& mess, const std::exception& instance, TLogSeverity severity);
  static void LogE(const std::string& mess);
  static void LogI(const std::string& mess);
  static void LogD(const std::string& mess);
  static void EnterMethod(const std::string& methodName);
  static void ExitMethod(const std::string& methodName);
  // Queued for the log writer's thread, like the default outputs.
  static void AppendStrToFile(const std::string& SourceString);
  // Waits at most `timeout` until the default outputs and the log file have
  // been written everything sent so far; answers whether they have.
  static bool FlushOutputs(std::chrono::milliseconds timeout);

  // State accessors (the logging state exists once per process).
  static std::vector<std::string> LogHistory();
  static std::vector<std::string> MethodStack();
  static int MaxHistoryLines();
  static TLogSeverity LogLevel();
  static void SetLogLevel(TLogSeverity level);
  static bool UseCodeSite();
  static void SetUseCodeSite(bool on);
  static std::string LogPrefix();
  static void SetLogPrefix(const std::string& prefix);
  static bool LogToFile();
  static void SetLogToFile(bool on);
  static std::string LogFileName();
  static void SetLogFileName(const std::string& name);
  static bool UseLogSink();
  static void SetUseLogSink(bool on);
  static void SetLogSink(std::shared_ptr<ILogLineSink> sink);

  // Outputs. Defaults: live viewer -> syslog (ident "pelm-server"),
  // debug output -> standard error. Returns the previous sink.
  static std::shared_ptr<ILiveViewerSink> SetLiveViewerSink(std::shared_ptr<ILiveViewerSink> sink);
  static std::shared_ptr<IDebugSink> SetDebugSink(std::shared_ptr<IDebugSink> sink);

  // Back to the start-up state (history empty, stack "Start", defaults); for tests.
  static void ResetForTesting();

  static const char* SeverityLabel(TLogSeverity severity);
};
