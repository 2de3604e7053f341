/*
 * Appends one CRLF-terminated line to a file under an exclusive flock. It returns false on an
 * empty path or when opening, locking or writing fails. The two guards close the descriptor and
 * release the lock on every return.
 */
#include "LogFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

class TFileDescriptor {
public:
  explicit TFileDescriptor(int fd) : FFd(fd) {}
  ~TFileDescriptor() {
    if (FFd >= 0) ::close(FFd);
  }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  int Get() const { return FFd; }

private:
  int FFd;
};

// Holds an flock for the life of the guard, so that two processes (or two
// threads) appending to the same file never interleave inside one line.
class TExclusiveFileLock {
public:
  explicit TExclusiveFileLock(int fd) : FFd(fd) {
    int rc;
    do {
      // A signal that interrupts the wait makes it retry; any other failure leaves the guard
      // unlocked.
      rc = ::flock(FFd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    FLocked = rc == 0;
  }
  ~TExclusiveFileLock() {
    if (FLocked) ::flock(FFd, LOCK_UN);
  }
  TExclusiveFileLock(const TExclusiveFileLock&) = delete;
  TExclusiveFileLock& operator=(const TExclusiveFileLock&) = delete;
  bool Locked() const { return FLocked; }

private:
  int FFd;
  bool FLocked = false;
};

}  // namespace

bool AppendLineToLogFile(const std::string& path, const std::string& line) {
  if (path.empty()) return false;
  TFileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
  if (file.Get() < 0) return false;
  // Declared after the file guard, so it is destroyed first: the lock is released before the
  // descriptor closes.
  TExclusiveFileLock lock(file.Get());
  if (!lock.Locked()) return false;

  std::string bytes;
  bytes.reserve(line.size() + 2);
  bytes.append(line).append("\r\n");
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(file.Get(), data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write moves past what was written and writes the rest.
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}
