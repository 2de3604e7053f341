// The real server with a standard error that nobody reads: logging must never
// hold the service up, and SIGTERM must still end the process.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Reads "http-port N" from the server's standard output.
int ReadHttpPort(int fd) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    std::istringstream lines(text);
    std::string name;
    int port = 0;
    while (lines >> name >> port)
      if (name == "http-port") return port;
  }
  return 0;
}

// One GET on a keep-alive connection; the status, or nothing when no whole
// answer came within the socket's time-out.
std::optional<int> Get(int socket, const std::string& target) {
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  if (::send(socket, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
    return std::nullopt;
  std::string reply;
  std::size_t headEnd = std::string::npos;
  std::size_t length = 0;
  for (;;) {
    if (headEnd == std::string::npos && (headEnd = reply.find("\r\n\r\n")) != std::string::npos) {
      const std::size_t at = reply.find("Content-Length: ");
      if (at == std::string::npos || at > headEnd) return std::nullopt;
      length = std::stoul(reply.substr(at + 16));
    }
    if (headEnd != std::string::npos && reply.size() >= headEnd + 4 + length) break;
    char buffer[4096];
    const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  return std::stoi(reply.substr(9, 3));
}

TEST(BlockedLogOutput, ErrorRepliesGoOnAndSigtermStillEndsTheServer) {
  int out[2], err[2];
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::pipe(err), 0);
  ::fcntl(err[1], F_SETPIPE_SZ, 4096);  // full after a few dozen lines
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::close(out[0]);
    ::close(err[0]);
    ::execl(PELM_SERVER_PATH, PELM_SERVER_PATH, "--headless", "--http-port", "0", "--tcp-port", "0", "--udp-port",
            "0", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);  // err[0] stays open and is never read

  const int port = ReadHttpPort(out[0]);
  ASSERT_NE(port, 0) << "the server did not announce its HTTP port";
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval timeout{10, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  // Each error reply logs a few lines: far more than the pipe holds.
  int answered = 0;
  for (int i = 0; i < 1500; ++i) {
    const std::optional<int> status = Get(socket, "/datasnap/rest/TServerMethods1/PlayCard/7/1");
    if (!status) break;
    EXPECT_EQ(*status, 500);
    ++answered;
  }
  EXPECT_EQ(answered, 1500) << "calls stopped being answered";
  EXPECT_EQ(Get(socket, "/datasnap/rest/TServerMethods1/StateChange"), std::optional<int>(200));
  ::close(socket);

  ::kill(pid, SIGTERM);
  std::optional<int> exitCode;
  const auto deadline = std::chrono::steady_clock::now() + 30s;  // generous: only against a hang
  while (!exitCode && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    else std::this_thread::sleep_for(20ms);
  }
  if (!exitCode) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ::close(out[0]);
  ::close(err[0]);
  EXPECT_EQ(exitCode, std::optional<int>(0)) << "the server did not end on SIGTERM";
}

}  // namespace
