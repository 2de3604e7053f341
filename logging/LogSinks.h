#pragma once
// The outputs the logging state writes to unless something else is installed:
// the live viewer goes to syslog (follow it with `journalctl -f -t pelm-server`)
// and the debug output to standard error. Both are written by the log writer's
// thread (LogWriter.h), never by the caller. NullSinks discards both, so that
// benchmarks measure the logging itself and not the terminal or the journal.

#include "LoggingUnit.h"

// Live viewer on syslog, ident "pelm-server". Each text is one syslog record;
// an object is shown beside its message as "text [objectText]".
class TSyslogViewerSink : public ILiveViewerSink {
public:
  void Send(const std::string& text) override;
  void SendObject(const std::string& text, const std::string& objectText) override;
  void EnterMethod(const std::string& name) override;
  void ExitMethod(const std::string& name) override;
};

// Debug output on standard error, one line per text.
class TStderrDebugSink : public IDebugSink {
public:
  void Write(const std::string& text) override;
};

// Discarding outputs.
struct NullSinks {
  class Viewer : public ILiveViewerSink {
  public:
    void Send(const std::string&) override {}
    void SendObject(const std::string&, const std::string&) override {}
    void EnterMethod(const std::string&) override {}
    void ExitMethod(const std::string&) override {}
  };
  class Debug : public IDebugSink {
  public:
    void Write(const std::string&) override {}
  };
  // Installs a discarding viewer and debug output in place of the current ones.
  static void Install();
};
