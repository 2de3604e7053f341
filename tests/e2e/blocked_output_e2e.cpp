// The real server with a standard error that nobody reads: logging must never
// hold the service up, and SIGTERM must still end the process.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ServerProcess.h"

namespace {

using namespace std::chrono_literals;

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
  const pid_t pid = e2e::Spawn({PELM_SERVER_PATH, "--headless", "--http-port", "0", "--tcp-port", "0", "--udp-port", "0"},
                               out[1], err[1]);
  ASSERT_GE(pid, 0);
  ::close(out[1]);
  ::close(err[1]);  // err[0] stays open and is never read

  const int port = e2e::ReadPorts(out[0], {"http-port"}).Port("http-port");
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
  const std::optional<int> exitCode = e2e::WaitFor(pid, 30s);  // generous: only against a hang
  ::close(out[0]);
  ::close(err[0]);
  EXPECT_EQ(exitCode, std::optional<int>(0)) << "the server did not end on SIGTERM";
}

}  // namespace
