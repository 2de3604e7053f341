#include "MemoryRelease.h"

#ifdef PELM_WITH_TCMALLOC
#include <gperftools/malloc_extension.h>
#endif

namespace {

void ReleaseFreeMemory() {
#ifdef PELM_WITH_TCMALLOC
  MallocExtension::instance()->ReleaseFreeMemory();
#endif
}

}  // namespace

bool TMemoryRelease::Available() {
#ifdef PELM_WITH_TCMALLOC
  return true;
#else
  return false;
#endif
}

TMemoryRelease::TMemoryRelease(std::chrono::milliseconds interval) {
  if (Available()) FThread = std::thread([this, interval] { Run(interval); });
}

TMemoryRelease::~TMemoryRelease() {
  {
    std::lock_guard lock(FMutex);
    FStopping = true;
  }
  FStop.notify_all();
  if (FThread.joinable()) FThread.join();
}

// Its own thread: giving back a few hundred megabytes takes a while, and
// neither the UI thread nor the I/O threads may wait for it.
void TMemoryRelease::Run(std::chrono::milliseconds interval) {
  std::unique_lock lock(FMutex);
  while (!FStop.wait_for(lock, interval, [this] { return FStopping; })) {
    lock.unlock();
    ReleaseFreeMemory();
    lock.lock();
  }
}
