#pragma once
// The outputs that leave the process (standard error, syslog, the log file)
// are written by a thread of their own from a bounded queue, so that an output
// nobody drains (a stuck log collector, a terminal paused with Ctrl-S) never
// stalls a thread that logs. A line that does not fit is dropped and counted;
// once the queue has drained, one line on that output says how many were lost.
// The history and the installed viewer and debug sinks are not queued: only
// the default sinks post here.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum class TLogOutput : std::uint8_t { standardError = 0, syslog = 1, file = 2 };

struct TLogRecord {
  TLogOutput output = TLogOutput::standardError;
  std::string text;
  std::string fileName;  // the file output's file
};

// The standard-error lines of a batch, control characters made visible and
// each ended by a line break, joined in order into chunks of at most
// `chunkBytes` (a longer line is a chunk of its own).
std::vector<std::string> JoinStandardErrorLines(const std::vector<TLogRecord>& records, std::size_t chunkBytes);

class TLogWriter {
public:
  using TWrite = std::function<void(const TLogRecord&)>;
  // Given everything gathered at once, in order: an output may join lines.
  using TWriteBatch = std::function<void(const std::vector<TLogRecord>&)>;

  // About 40,000 lines of the usual length.
  static constexpr std::size_t kDefaultCapacityBytes = std::size_t{4} << 20;

  explicit TLogWriter(TWrite write, std::size_t capacityBytes = kDefaultCapacityBytes);
  explicit TLogWriter(TWriteBatch write, std::size_t capacityBytes = kDefaultCapacityBytes);
  // Writes what is queued, then stops. The write must be able to finish.
  ~TLogWriter();
  TLogWriter(const TLogWriter&) = delete;
  TLogWriter& operator=(const TLogWriter&) = delete;

  // Never waits for an output. Answers false when the record was dropped.
  bool Post(TLogRecord record);

  // Waits at most `timeout` until everything posted so far has been written,
  // notices of dropped lines included; answers whether it has been.
  bool Flush(std::chrono::milliseconds timeout);

  // The notice written once an output has drained after losing lines.
  static std::string DroppedNotice(std::uint64_t count);

  // The process's writer onto the real outputs, control characters made
  // visible. Never destroyed; at exit it is given half a second to drain, and
  // an output that is still blocked then does not hold the exit up.
  static TLogWriter& Process();

private:
  void Run();
  bool Idle() const;
  static std::size_t Cost(const TLogRecord& record);

  TWriteBatch FWrite;
  const std::size_t FCapacityBytes;
  mutable std::mutex FLock;
  std::condition_variable FWake;
  std::condition_variable FDrained;
  std::vector<TLogRecord> FQueue;
  std::size_t FQueuedBytes = 0;
  std::array<std::uint64_t, 3> FDropped{};
  std::string FDroppedFileName;
  bool FWriting = false;
  bool FStopping = false;
  std::thread FThread;
};
