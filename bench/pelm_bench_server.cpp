// The remote game service alone, for load runs: the server module with an
// event-loop thread as its UI thread, log outputs discarded (the in-memory
// history is kept, as in the real program). Prints "http <port> tcp <port>"
// once listening and runs until SIGINT or SIGTERM.
//
//   pelm_bench_server [--http-port N] [--tcp-port N] [--players N]
//
// --players seats that many players and deals, so that replies have the
// size they have in a game.

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "EventLoopServiceHost.h"
#include "LogSinks.h"
#include "LoggingUnit.h"
#include "ServerDataModule.h"
#include "uPelmEngine.h"

namespace {

// Every parked poll is a socket.
void RaiseFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

int PortArgument(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 0 || value > 65535) {
    std::fprintf(stderr, "not a port: %s\n", text);
    std::exit(2);
  }
  return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
  ServerOptions options;
  options.httpPort = 0;
  options.tcpPort = 0;
  int players = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--http-port") == 0) options.httpPort = static_cast<std::uint16_t>(PortArgument(argv[i + 1]));
    else if (std::strcmp(argv[i], "--tcp-port") == 0) options.tcpPort = static_cast<std::uint16_t>(PortArgument(argv[i + 1]));
    else if (std::strcmp(argv[i], "--players") == 0) players = std::atoi(argv[i + 1]);
    else {
      std::fprintf(stderr, "usage: %s [--http-port N] [--tcp-port N] [--players N]\n", argv[0]);
      return 2;
    }
  }

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // every thread started below inherits it

  RaiseFileLimit();
  NullSinks::Install();

  TEventLoopServiceHost host;
  {
    TDataModuleServer module(options);
    if (!module.StartupError().empty()) {
      std::fprintf(stderr, "%s\n", module.StartupError().c_str());
      return 1;
    }
    module.AttachHost(&host);
    host.RunOnUiAndWait([&] {
      std::lock_guard<std::recursive_mutex> guard(GameLock);
      for (int i = 0; i < players; ++i) GameEngine.AddPlayer("Player" + std::to_string(i));
      if (players > 0) GameEngine.Deal();
      module.UpdateStatus();
    });
    std::printf("http %u tcp %u\n", module.HttpPort(), module.TcpPort());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    module.Stop();
  }
  host.Stop();
  return 0;
}
