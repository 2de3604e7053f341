#include "MemoryRelease.h"

#include <unistd.h>

#include <cstdlib>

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

// Objects moved at once between a thread's cache and the shared lists: the
// shared lists keep up to 64 such batches of every size, so the default of
// up to 512 objects a batch lets them hold tens of megabytes nobody uses.
constexpr const char* kTransferBatchVariable = "TCMALLOC_TRANSFER_NUM_OBJ";
constexpr const char* kTransferBatch = "40";
// All threads' caches together; the allocator's default is 32 MiB.
constexpr std::size_t kThreadCacheBytes = 4 * 1024 * 1024;

void TMemoryRelease::BoundCaches(char** argv) {
#ifdef PELM_WITH_TCMALLOC
  if (!std::getenv(kTransferBatchVariable) && ::setenv(kTransferBatchVariable, kTransferBatch, 1) == 0) {
    // By its own path, not /proc/self/exe: the process keeps its name in
    // ps, top and pidof.
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length > 0) {
      path[length] = '\0';
      ::execv(path, argv);
    }
    // Not started again (no /proc): the size caches keep their default.
  }
  MallocExtension::instance()->SetNumericProperty("tcmalloc.max_total_thread_cache_bytes", kThreadCacheBytes);
#else
  (void)argv;
#endif
}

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
