#pragma once
// Capturing log outputs for tests that check exact log texts.
//
// Usage, in a test body or as a member of a fixture:
//
//   TLogCapture log;                       // installs the capturing outputs,
//                                          // resets the logging state
//   GameEngine->PlayCard(...);
//   EXPECT_EQ(log.viewer->Texts(), (std::vector<std::string>{"info::PlayCard ..."}));
//   EXPECT_EQ(log.debug->Texts(), (std::vector<std::string>{":PlayCard ..."}));
//   auto history = TLogging::LogHistory(); // lines end with "Start->:" + message
//
// viewer->Texts() holds the text of every message in order, labelled ones
// ("info::...") and object ones (":..." without a label) alike; Entries() also
// tells them apart and carries the object text ("std::out_of_range: ...") and
// the method enter/exit marks. The destructor puts the previous outputs back
// and resets the logging state again, so nothing leaks into the next test.
// The logging state is process-wide: use one TLogCapture at a time.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LoggingUnit.h"

class TCapturingViewerSink : public ILiveViewerSink {
public:
  enum class TKind { message, object, enterMethod, exitMethod };
  struct TEntry {
    TKind kind;
    std::string text;        // message text, or the method name
    std::string objectText;  // only for TKind::object
    bool operator==(const TEntry&) const = default;
  };

  void Send(const std::string& text) override { Add({TKind::message, text, {}}); }
  void SendObject(const std::string& text, const std::string& objectText) override {
    Add({TKind::object, text, objectText});
  }
  void EnterMethod(const std::string& name) override { Add({TKind::enterMethod, name, {}}); }
  void ExitMethod(const std::string& name) override { Add({TKind::exitMethod, name, {}}); }

  std::vector<TEntry> Entries() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FEntries;
  }

  // Texts of Send and SendObject, in order.
  std::vector<std::string> Texts() const {
    std::lock_guard<std::mutex> guard(FLock);
    std::vector<std::string> texts;
    for (const TEntry& entry : FEntries) {
      if (entry.kind == TKind::message || entry.kind == TKind::object) texts.push_back(entry.text);
    }
    return texts;
  }

  void Clear() {
    std::lock_guard<std::mutex> guard(FLock);
    FEntries.clear();
  }

private:
  void Add(TEntry entry) {
    std::lock_guard<std::mutex> guard(FLock);
    FEntries.push_back(std::move(entry));
  }

  mutable std::mutex FLock;
  std::vector<TEntry> FEntries;
};

// Records texts in order; serves as the debug output and as the line sink.
class TCapturingTextSink : public IDebugSink, public ILogLineSink {
public:
  void Write(const std::string& text) override { Add(text); }
  void WriteLine(const std::string& line) override { Add(line); }

  std::vector<std::string> Texts() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FTexts;
  }

  void Clear() {
    std::lock_guard<std::mutex> guard(FLock);
    FTexts.clear();
  }

private:
  void Add(const std::string& text) {
    std::lock_guard<std::mutex> guard(FLock);
    FTexts.push_back(text);
  }

  mutable std::mutex FLock;
  std::vector<std::string> FTexts;
};

using TCapturingDebugSink = TCapturingTextSink;
using TCapturingLineSink = TCapturingTextSink;

class TLogCapture {
public:
  TLogCapture()
      : viewer(std::make_shared<TCapturingViewerSink>()),
        debug(std::make_shared<TCapturingDebugSink>()),
        FPreviousViewer(TLogging::SetLiveViewerSink(viewer)),
        FPreviousDebug(TLogging::SetDebugSink(debug)) {
    TLogging::ResetForTesting();
  }

  ~TLogCapture() {
    TLogging::ResetForTesting();
    TLogging::SetLiveViewerSink(FPreviousViewer);
    TLogging::SetDebugSink(FPreviousDebug);
  }

  TLogCapture(const TLogCapture&) = delete;
  TLogCapture& operator=(const TLogCapture&) = delete;

  // Turns the line sink on with a capturing sink and returns it.
  std::shared_ptr<TCapturingLineSink> CaptureLines() {
    auto lines = std::make_shared<TCapturingLineSink>();
    TLogging::SetLogSink(lines);
    TLogging::SetUseLogSink(true);
    return lines;
  }

  const std::shared_ptr<TCapturingViewerSink> viewer;
  const std::shared_ptr<TCapturingDebugSink> debug;

private:
  std::shared_ptr<ILiveViewerSink> FPreviousViewer;
  std::shared_ptr<IDebugSink> FPreviousDebug;
};
