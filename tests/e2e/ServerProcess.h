#pragma once
// What the process-level end-to-end tests share: starting a program with
// chosen standard output and error, waiting for it with a limit, and reading
// the "name N" port lines the server prints once it listens.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// Starts argv in a process group of its own, with standard input from
// /dev/null and the given descriptors as standard output and error. No other
// descriptor of the test reaches it.
inline pid_t Spawn(const std::vector<std::string>& argv, int outFd, int errFd) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setpgid(0, 0);
  const int null = ::open("/dev/null", O_RDONLY);
  ::dup2(null, STDIN_FILENO);
  ::dup2(outFd, STDOUT_FILENO);
  ::dup2(errFd, STDERR_FILENO);
  ::close_range(3, ~0U, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

// The exit status (128 + signal when killed) of pid, waited for at most
// `limit`; past that the process group is killed and nothing is answered.
inline std::optional<int> WaitFor(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return std::nullopt;
}

struct AnnouncedPorts {
  std::map<std::string, int> ports;  // "http-port" -> 16000, ...
  std::string text;                   // everything read, for failure messages

  int Port(const std::string& name) const {
    const auto it = ports.find(name);
    return it == ports.end() ? 0 : it->second;
  }
};

// Reads the server's port lines from fd until every one of `wanted` has
// come, the stream ends or `limit` passes.
inline AnnouncedPorts ReadPorts(int fd, const std::set<std::string>& wanted,
                                std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  AnnouncedPorts read;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto complete = [&] {
    for (const auto& name : wanted)
      if (read.ports.count(name) == 0) return false;
    return true;
  };
  while (!complete() && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    read.text.append(buffer, static_cast<std::size_t>(n));
    // Whole lines only: a number cut by the read is not a port.
    std::istringstream lines(read.text.substr(0, read.text.rfind('\n') + 1));
    std::string name;
    int port = 0;
    while (lines >> name >> port) read.ports[name] = port;
  }
  return read;
}

}  // namespace e2e
