#include "LogWriter.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include "LogEscape.h"
#include "LogFile.h"
#include "SyslogOutput.h"

namespace {

constexpr std::size_t kRecordOverhead = 64;
constexpr std::size_t kJoinedStandardErrorBytes = 64 * 1024;
// How long the woken writer lets a burst of lines gather before writing: a
// line's trip to its output may take this much longer, and a busy server
// wakes the writer once per burst instead of once per line, a wake-up that
// cost the logging threads more than the lines themselves.
constexpr std::chrono::milliseconds kGatherTime{2};

void WriteAll(int fd, const std::string& bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

// The log socket: /dev/log, or the one PELM_SYSLOG_SOCKET names (a test's own
// listener, or a log daemon at an unusual place).
std::string SyslogSocketPath() {
  const char* path = std::getenv("PELM_SYSLOG_SOCKET");
  return path != nullptr && *path != '\0' ? path : "/dev/log";
}

// Plain write(2), not stdio: a blocked stderr must not leave stderr's stdio
// lock held against anyone else in the process. A busy table logs thousands
// of lines a second, most of them to syslog and standard error in turn: the
// standard-error lines of a batch go in as few writes as their size allows,
// each output keeping its own order. Syslog takes a message per line.
void WriteToProcessOutputs(const std::vector<TLogRecord>& records) {
  for (const TLogRecord& record : records) {
    switch (record.output) {
      case TLogOutput::standardError:
        break;
      case TLogOutput::syslog: {
        // Never destroyed, like the writer: a line still being written at exit
        // must not find its socket gone. Only the writer's thread gets here.
        static TSyslogOutput* const syslogOutput = new TSyslogOutput(SyslogSocketPath());
        syslogOutput->Write(VisibleControls(record.text));
        break;
      }
      case TLogOutput::file:
        AppendLineToLogFile(record.fileName, VisibleControls(record.text));
        break;
    }
  }
  for (const std::string& chunk : JoinStandardErrorLines(records, kJoinedStandardErrorBytes)) WriteAll(STDERR_FILENO, chunk);
}

}  // namespace

std::vector<std::string> JoinStandardErrorLines(const std::vector<TLogRecord>& records, std::size_t chunkBytes) {
  std::vector<std::string> chunks;
  std::string chunk;
  for (const TLogRecord& record : records) {
    if (record.output != TLogOutput::standardError) continue;
    const std::string line = VisibleControls(record.text);
    if (!chunk.empty() && chunk.size() + line.size() + 1 > chunkBytes) {
      chunks.push_back(std::move(chunk));
      chunk.clear();
    }
    chunk.append(line).push_back('\n');
  }
  if (!chunk.empty()) chunks.push_back(std::move(chunk));
  return chunks;
}

TLogWriter::TLogWriter(TWrite write, std::size_t capacityBytes)
    : TLogWriter(
          TWriteBatch([write = std::move(write)](const std::vector<TLogRecord>& records) {
            for (const TLogRecord& record : records) write(record);
          }),
          capacityBytes) {}

TLogWriter::TLogWriter(TWriteBatch write, std::size_t capacityBytes)
    : FWrite(std::move(write)), FCapacityBytes(capacityBytes), FThread([this] { Run(); }) {}

TLogWriter::~TLogWriter() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FStopping = true;
  }
  FWake.notify_one();
  FThread.join();
}

std::size_t TLogWriter::Cost(const TLogRecord& record) {
  return record.text.size() + record.fileName.size() + kRecordOverhead;
}

bool TLogWriter::Post(TLogRecord record) {
  const std::size_t cost = Cost(record);
  bool kept = false;
  bool wake = false;
  {
    std::lock_guard<std::mutex> guard(FLock);
    // A queue that already holds lines has its writer awake or gathering.
    wake = FQueue.empty() && !FWriting;
    if (FQueuedBytes + cost > FCapacityBytes) {
      ++FDropped[static_cast<std::size_t>(record.output)];
      if (record.output == TLogOutput::file) FDroppedFileName = std::move(record.fileName);
    } else {
      FQueuedBytes += cost;
      FQueue.push_back(std::move(record));
      kept = true;
    }
  }
  if (wake) FWake.notify_one();
  return kept;
}

bool TLogWriter::Idle() const {
  if (!FQueue.empty() || FWriting) return false;
  for (std::uint64_t dropped : FDropped)
    if (dropped > 0) return false;
  return true;
}

bool TLogWriter::Flush(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(FLock);
  return FDrained.wait_for(lock, timeout, [this] { return Idle(); });
}

std::string TLogWriter::DroppedNotice(std::uint64_t count) {
  return "Logging dropped " + std::to_string(count) + " lines: the output was not taking them";
}

void TLogWriter::Run() {
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    FWake.wait(lock, [this] { return FStopping || !Idle(); });
    if (Idle()) return;  // stopping, and everything is written
    FWriting = true;
    // Posts do not wake a writer that is up: it gathers, then writes
    // everything, including what comes while it writes.
    if (!FStopping) FWake.wait_for(lock, kGatherTime, [this] { return FStopping; });
    // Taken all at once, so that posters and the writer meet on the lock
    // once per batch; the queue has its whole room again meanwhile.
    while (!FQueue.empty()) {
      std::vector<TLogRecord> batch;
      batch.swap(FQueue);
      FQueuedBytes = 0;
      lock.unlock();
      FWrite(batch);
      lock.lock();
    }
    {
      // Drained: each output that lost lines says how many, after the lines
      // that did reach it.
      const std::array<std::uint64_t, 3> dropped = FDropped;
      FDropped = {};
      const std::string fileName = std::move(FDroppedFileName);
      FDroppedFileName.clear();
      lock.unlock();
      for (std::size_t output = 0; output < dropped.size(); ++output) {
        if (dropped[output] == 0) continue;
        FWrite({TLogRecord{static_cast<TLogOutput>(output), DroppedNotice(dropped[output]),
                           output == static_cast<std::size_t>(TLogOutput::file) ? fileName : std::string()}});
      }
      lock.lock();
    }
    FWriting = false;
    if (Idle()) FDrained.notify_all();
  }
}

TLogWriter& TLogWriter::Process() {
  static TLogWriter* const writer = [] {
    auto* created = new TLogWriter(TWriteBatch(WriteToProcessOutputs));
    std::atexit([] { Process().Flush(std::chrono::milliseconds(500)); });
    return created;
  }();
  return *writer;
}
