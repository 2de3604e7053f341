/*
 * Writes lines to a syslog listener on a Unix socket, each as a record carrying priority, local
 * time, ident and process id. Write connects on demand, trying a datagram socket and then a stream
 * socket. A failed send gets one immediate reconnect. After that the output is down, and lines are
 * only counted until the injected clock passes the retry time. The next delivery first sends a
 * notice with that count.
 */
#include "SyslogOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "LogWriter.h"

namespace {

// Priority 14: facility user (1) times eight plus severity info (6), sent as "<14>".
constexpr int kUserInfo = (1 << 3) | 6;  // LOG_USER | LOG_INFO

int ConnectUnix(const std::string& path, int type) {
  sockaddr_un address{};
  // sun_path must also hold the terminating NUL copied below, so a path that fills it fails before
  // any socket is made.
  if (path.size() >= sizeof(address.sun_path)) return -1;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    // errno is kept across close so that Connect can still test it for EPROTOTYPE.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

TSyslogOutput::TSyslogOutput(std::string socketPath, std::string ident, TClock clock)
    : FSocketPath(std::move(socketPath)), FIdent(std::move(ident)), FClock(std::move(clock)) {}

TSyslogOutput::~TSyslogOutput() {
  Close();
}

std::string TSyslogOutput::Format(const std::string& ident, const std::string& text) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char header[64];
  std::snprintf(header, sizeof(header), "<%d>%s %2d %02d:%02d:%02d ", kUserInfo, kMonths[local.tm_mon % 12],
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string record(header);
  record.append(ident).append("[").append(std::to_string(::getpid())).append("]: ").append(text);
  return record;
}

void TSyslogOutput::Close() {
  if (FSocket >= 0) ::close(FSocket);
  FSocket = -1;
}

bool TSyslogOutput::Connect() {
  FStream = false;
  FSocket = ConnectUnix(FSocketPath, SOCK_DGRAM);
  if (FSocket < 0 && errno == EPROTOTYPE) {
    FSocket = ConnectUnix(FSocketPath, SOCK_STREAM);
    FStream = true;
  }
  return FSocket >= 0;
}

bool TSyslogOutput::Send(const std::string& text) {
  std::string record = Format(FIdent, text);
  // A stream has no record boundaries, so each record ends with a NUL as its separator.
  if (FStream) record.push_back('\0');
  for (;;) {
    const ssize_t sent = ::send(FSocket, record.data(), record.size(), MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(record.size())) return true;
    if (sent < 0 && errno == EINTR) continue;
    return false;
  }
}

bool TSyslogOutput::Deliver(const std::string& text) {
  // The count is cleared only after its notice was sent, so a failed notice keeps it for the next
  // delivery.
  if (FDropped > 0) {
    if (!Send(TLogWriter::DroppedNotice(FDropped))) return false;
    FDropped = 0;
  }
  return Send(text);
}

bool TSyslogOutput::Drop() {
  Close();
  FDown = true;
  FRetryAt = FClock() + kRetryInterval;
  ++FDropped;
  return false;
}

bool TSyslogOutput::Write(const std::string& text) {
  if (FSocket < 0) {
    // Within the retry interval no connect is tried; the line is only counted.
    if (FDown && FClock() < FRetryAt) {
      ++FDropped;
      return false;
    }
    if (!Connect()) return Drop();
    FDown = false;
  }
  if (Deliver(text)) return true;
  // A listener that went away (a restarted log daemon) gets one reconnect at
  // once, as syslog(3) would; after that, the retry interval.
  Close();
  if (Connect() && Deliver(text)) return true;
  return Drop();
}
