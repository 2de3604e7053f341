#pragma once
// Logging that costs as little as it can while thousands of moves are played,
// put back as it was afterwards.

#include <memory>

#include "LogSinks.h"
#include "LoggingUnit.h"

class QuietLogging {
public:
  QuietLogging()
      : FViewer(TLogging::SetLiveViewerSink(std::make_shared<NullSinks::Viewer>())),
        FDebug(TLogging::SetDebugSink(std::make_shared<NullSinks::Debug>())) {}
  ~QuietLogging() {
    TLogging::SetLiveViewerSink(FViewer);
    TLogging::SetDebugSink(FDebug);
    TLogging::ResetForTesting();
  }
  QuietLogging(const QuietLogging&) = delete;
  QuietLogging& operator=(const QuietLogging&) = delete;

private:
  std::shared_ptr<ILiveViewerSink> FViewer;
  std::shared_ptr<IDebugSink> FDebug;
};
