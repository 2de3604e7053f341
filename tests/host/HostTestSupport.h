#pragma once
// Shared by the host tests: the application object they run under (the
// program's own, so that exceptions escaping handlers are caught as in the
// product) and a capture of every log line written while a test runs.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>
#include <QtTest>

#include "LogSinks.h"
#include "LoggingUnit.h"
#include "PelmApplication.h"

class TLogCapture : public ILogLineSink {
public:
  void WriteLine(const std::string& line) override {
    std::lock_guard<std::mutex> guard(FLock);
    FLines.push_back(line);
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(FLock);
    FLines.clear();
  }
  // Lines whose message (the text after the "->:" of a history line) is
  // exactly `message`.
  int Count(const std::string& message) const {
    std::lock_guard<std::mutex> guard(FLock);
    int n = 0;
    for (const std::string& line : FLines) {
      const std::size_t at = line.find("->:");
      if (at != std::string::npos && line.compare(at + 3, std::string::npos, message) == 0) ++n;
    }
    return n;
  }
  bool Has(const std::string& message) const { return Count(message) > 0; }

  // Installs a capture as the logging state's line sink and silences the
  // other outputs.
  static std::shared_ptr<TLogCapture> Install() {
    auto capture = std::make_shared<TLogCapture>();
    NullSinks::Install();
    TLogging::SetLogSink(capture);
    TLogging::SetUseLogSink(true);
    return capture;
  }

private:
  mutable std::mutex FLock;
  std::vector<std::string> FLines;
};

// Waits in an event loop that really blocks between events, so that the
// window's idle handler gets its turn (QTRY_ and processEvents only poll).
template <typename TPredicate>
bool WaitIdleUntil(TPredicate done, int timeoutMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

#define PELM_HOST_TEST_MAIN(TestClass)            \
  int main(int argc, char** argv) {               \
    PelmApplication app(argc, argv);              \
    app.setAttribute(Qt::AA_Use96Dpi, true);      \
    TestClass test;                               \
    return QTest::qExec(&test, argc, argv);       \
  }
