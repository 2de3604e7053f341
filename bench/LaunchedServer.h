#pragma once
// The shipped pelm-server, started by a benchmark as users run it: headless,
// on ephemeral ports, its log lines discarded; plus the plain-socket HTTP the
// benchmarks' own clients speak to it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

struct LaunchedServer {
  pid_t pid = -1;
  unsigned httpPort = 0;
};

// Every client connection is a socket.
inline void RaiseFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// `mode` is passed on as one more option ("--fair-play"), or is empty.
inline LaunchedServer Launch(const std::string& binary, const std::string& mode = {}) {
  int out[2];
  if (pipe(out) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    // Its log lines would cost the run a terminal's speed.
    if (FILE* devnull = std::fopen("/dev/null", "w")) dup2(fileno(devnull), STDERR_FILENO);
    if (mode.empty())
      execl(binary.c_str(), binary.c_str(), "--headless", "--http-port", "0", "--tcp-port", "0", "--udp-port", "0",
            static_cast<char*>(nullptr));
    else
      execl(binary.c_str(), binary.c_str(), "--headless", "--http-port", "0", "--tcp-port", "0", "--udp-port", "0",
            mode.c_str(), static_cast<char*>(nullptr));
    std::perror("exec");
    _exit(127);
  }
  close(out[1]);
  FILE* lines = fdopen(out[0], "r");
  LaunchedServer server{pid, 0};
  char name[32];
  unsigned port = 0;
  while (server.httpPort == 0 && std::fscanf(lines, "%31s %u", name, &port) == 2)
    if (std::string(name) == "http-port") server.httpPort = port;
  if (server.httpPort == 0) {
    std::fprintf(stderr, "%s did not report its HTTP port\n", binary.c_str());
    std::exit(1);
  }
  return server;
}

inline void Stop(const LaunchedServer& server) {
  kill(server.pid, SIGTERM);
  int status = 0;
  waitpid(server.pid, &status, 0);
}

inline long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(1 << 16, '\n');
  }
  return -1;
}

// CPU time the process has used so far (user and system), in milliseconds.
// Less at the mercy of a busy machine than the latencies are.
inline double CpuMillis(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  for (int i = 1; i < 14 && stat >> field; ++i) {
  }
  long user = 0, system = 0;
  stat >> user >> system;
  return static_cast<double>(user + system) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

inline int ConnectTo(unsigned port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    std::perror("connect");
    std::exit(2);
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // as HTTP clients do
  return fd;
}

// With a session id, the request carries it as clients send theirs.
inline std::string HttpGet(const std::string& target, const std::string& session = {}) {
  if (session.empty()) return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nPragma: dssession=" + session + "\r\n\r\n";
}

inline void SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + sent, bytes.size() - sent);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      std::perror("write");
      std::exit(2);
    }
    sent += static_cast<std::size_t>(n);
  }
}

// Length of the first complete reply in `buffer` (the server frames every
// reply with Content-Length), or 0.
inline std::size_t CompleteReply(const std::string& buffer) {
  const std::size_t headEnd = buffer.find("\r\n\r\n");
  if (headEnd == std::string::npos) return 0;
  std::string head = buffer.substr(0, headEnd);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t field = head.find("content-length:");
  if (field == std::string::npos) return 0;
  const std::size_t length = std::strtoul(head.c_str() + field + 15, nullptr, 10);
  return buffer.size() >= headEnd + 4 + length ? headEnd + 4 + length : 0;
}

// One whole reply from a blocking socket.
inline std::string ReadReply(int fd) {
  std::string buffer;
  char chunk[65536];
  for (;;) {
    if (const std::size_t n = CompleteReply(buffer)) return buffer.substr(0, n);
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) {
      std::fprintf(stderr, "the server closed a connection\n");
      std::exit(2);
    }
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
}

// Eight players, as at a full table, dealt: every change then rebuilds pages
// and documents of their real size.
inline void SeatAndDeal(unsigned port) {
  const int fd = ConnectTo(port);
  for (const char* name : {"Ann", "Bob", "Cid", "Dan", "Eve", "Fay", "Gus", "Hal"}) {
    SendAll(fd, HttpGet(std::string("/datasnap/rest/TServerMethods1/RegisterPlayer/") + name + "/c" + name));
    ReadReply(fd);
  }
  SendAll(fd, HttpGet("/datasnap/rest/TServerMethods1/Deal"));
  ReadReply(fd);
  close(fd);
}

// The session a reply names in its Pragma ("dssession=<id>,..."), or "".
inline std::string SessionOf(const std::string& reply) {
  const std::size_t at = reply.find("dssession=");
  if (at == std::string::npos) return {};
  const std::size_t start = at + 10;
  return reply.substr(start, reply.find_first_of(",\r", start) - start);
}

// The same table in fair play, where a seat belongs to the session that took
// it and only a seated player deals: one session per seat, in seat order.
inline std::vector<std::string> SeatAndDealFairly(unsigned port) {
  std::vector<std::string> sessions;
  const int fd = ConnectTo(port);
  for (const char* name : {"Ann", "Bob", "Cid", "Dan", "Eve", "Fay", "Gus", "Hal"}) {
    SendAll(fd, HttpGet(std::string("/datasnap/rest/TServerMethods1/RegisterPlayer/") + name + "/t" + name +
                        "0123456789abcdef0123456789ab"));
    const std::string reply = ReadReply(fd);
    if (reply.find(" 200 ") == std::string::npos || SessionOf(reply).empty()) {
      std::fprintf(stderr, "%s could not be seated: %s\n", name, reply.c_str());
      std::exit(2);
    }
    sessions.push_back(SessionOf(reply));
  }
  SendAll(fd, HttpGet("/datasnap/rest/TServerMethods1/Deal", sessions[0]));
  const std::string dealt = ReadReply(fd);
  if (dealt.find(" 200 ") == std::string::npos) {
    std::fprintf(stderr, "the deal was refused: %s\n", dealt.c_str());
    std::exit(2);
  }
  close(fd);
  return sessions;
}
