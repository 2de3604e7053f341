// Every client's fresh state after a move, as the clients of a game see it:
// N clients, each with a poll parked on "PelmUpdate" and a second connection;
// on "updateneeded" a client parks its poll again and fetches PlayerUpdate on
// its second connection. Each round makes one state change (a refused
// PlayCard, 8 players seated and dealt) and lasts from sending it until the
// last client has its PlayerUpdate reply.
//
//   converge <pelm-server> [clients=100] [rounds=30] [--fair-play | --compare | --against <other-server>]
//
// With --fair-play the server runs in that mode: every seat is a session of
// its own, client i fetches as seat i % 8 (each seat's view is its own
// document) and seat 0 makes the state changes.
// --compare runs both modes in one run, a server each, their rounds taken in
// turn: whatever the machine does meanwhile falls on both alike. --against
// does the same for two builds, both in the default mode (an A/B run).
// Starts the shipped server itself, headless on ephemeral ports. The clients
// are one thread on epoll, so that their own cost stays small.
// CONVERGE_TRACE=1 also prints every round's time.

#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "LaunchedServer.h"

using Clock = std::chrono::steady_clock;

namespace {

const std::string kTrigger = "/datasnap/rest/TServerMethods1/PlayCard/0/-1";
const std::string kFetch = "/datasnap/rest/TServerMethods1/PlayerUpdate/Ann";
constexpr int kWarmUpRounds = 2;

std::string Get(const std::string& target, const std::string& session = {}) { return HttpGet(target, session); }

std::string FirstPoll(int client) {
  const std::string id = std::to_string(client);
  return Get("/datasnap/rest/DSAdmin/ConsumeClientChannel/PelmUpdate/cv" + id + "/cb" + id + "//tok" + id + "//");
}

std::string NextPoll(int client) {
  const std::string id = std::to_string(client);
  return Get("/datasnap/rest/DSAdmin/ConsumeClientChannel/PelmUpdate/cv" + id + "///tok" + id + "//");
}

struct Connection {
  int fd = -1;
  std::string buffer;
};

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// One server in one mode, with its clients.
class Side {
public:
  Side(const std::string& binary, int clients, bool fairPlay, std::string label)
      : FClients(clients),
        FLabel(std::move(label)),
        FServer(Launch(binary, fairPlay ? "--fair-play" : "")) {
    if (fairPlay)
      FSeats = SeatAndDealFairly(FServer.httpPort);
    else
      SeatAndDeal(FServer.httpPort);
    // [2i] is client i's poll, [2i+1] its fetch connection.
    FConnections.resize(static_cast<std::size_t>(clients) * 2);
    for (int i = 0; i < clients; ++i) {
      Connection& poll = FConnections[2 * i];
      poll.fd = ConnectTo(FServer.httpPort);
      FConnections[2 * i + 1].fd = ConnectTo(FServer.httpPort);
      SendAll(poll.fd, FirstPoll(i));
      if (ReadReply(poll.fd).find("\"created\":true") == std::string::npos) {
        std::fprintf(stderr, "tunnel %d was not created\n", i);
        std::exit(2);
      }
    }
    FEpoll = epoll_create1(0);
    for (std::size_t c = 0; c < FConnections.size(); ++c) {
      fcntl(FConnections[c].fd, F_SETFL, fcntl(FConnections[c].fd, F_GETFL) | O_NONBLOCK);
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.u32 = static_cast<std::uint32_t>(c);
      epoll_ctl(FEpoll, EPOLL_CTL_ADD, FConnections[c].fd, &event);
    }
    for (int i = 0; i < clients; ++i) SendAll(FConnections[2 * i].fd, NextPoll(i));
    FTrigger = ConnectTo(FServer.httpPort);
    FFetchedInRound.assign(static_cast<std::size_t>(clients), -1);
  }
  ~Side() { Stop(FServer); }
  Side(const Side&) = delete;
  Side& operator=(const Side&) = delete;

  // One state change until every client has fetched; the round's time.
  double Round(int round) {
    if (round == kWarmUpRounds) FCpuAtStart = CpuMillis(FServer.pid);
    int remaining = FClients;
    const Clock::time_point start = Clock::now();
    SendAll(FTrigger, Get(kTrigger, Seat(0)));
    while (remaining > 0) {
      const int ready = epoll_wait(FEpoll, FEvents.data(), static_cast<int>(FEvents.size()), 10000);
      if (ready <= 0) {
        std::fprintf(stderr, "round %d: %d clients without a fresh state after 10 s\n", round, remaining);
        ++FErrors;
        break;
      }
      for (int e = 0; e < ready; ++e) remaining -= Take(FEvents[e].data.u32, round);
    }
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (round >= kWarmUpRounds) FMillis.push_back(took);
    ReadReply(FTrigger);
    return took;
  }

  void Report(int rounds) const {
    // Per run only: the server's CPU is counted in clock ticks, too coarse
    // for one round.
    const double cpuPerRound = (CpuMillis(FServer.pid) - FCpuAtStart) / rounds;
    std::printf(
        "%s%d clients, %d rounds: every client's fresh state p50 %.2f ms, p99 %.2f ms, max %.2f ms; "
        "server CPU %.2f ms per round; errors %ld\n",
        FLabel.c_str(), FClients, rounds, P50(), P99(), *std::max_element(FMillis.begin(), FMillis.end()),
        cpuPerRound, FErrors);
  }
  double P50() const { return Percentile(FMillis, 0.5); }
  double P99() const { return Percentile(FMillis, 0.99); }
  long Errors() const { return FErrors; }

private:
  // Outside fair play nobody holds a seat's session.
  std::string Seat(int client) const {
    return FSeats.empty() ? std::string() : FSeats[static_cast<std::size_t>(client) % FSeats.size()];
  }

  // Reads what connection `c` has; how many clients it completed this round.
  int Take(std::uint32_t c, int round) {
    const int client = static_cast<int>(c / 2);
    Connection& connection = FConnections[c];
    for (;;) {
      const ssize_t got = read(connection.fd, FChunk, sizeof FChunk);
      if (got <= 0) break;
      connection.buffer.append(FChunk, static_cast<std::size_t>(got));
    }
    int completed = 0;
    while (const std::size_t length = CompleteReply(connection.buffer)) {
      const std::string reply = connection.buffer.substr(0, length);
      connection.buffer.erase(0, length);
      if (c % 2 == 0) {
        if (reply.find("\"updateneeded\"") == std::string::npos) {
          ++FErrors;
          continue;
        }
        SendAll(connection.fd, NextPoll(client));
        SendAll(FConnections[c + 1].fd, Get(kFetch, Seat(client)));
      } else {
        if (reply.find(" 200 ") == std::string::npos) ++FErrors;
        if (FFetchedInRound[client] != round) {
          FFetchedInRound[client] = round;
          ++completed;
        }
      }
    }
    return completed;
  }

  const int FClients;
  const std::string FLabel;
  const LaunchedServer FServer;
  std::vector<std::string> FSeats;  // the session of each seat; none outside fair play
  std::vector<Connection> FConnections;
  int FEpoll = -1;
  int FTrigger = -1;
  std::vector<int> FFetchedInRound;
  std::vector<epoll_event> FEvents = std::vector<epoll_event>(4096);
  std::vector<double> FMillis;
  double FCpuAtStart = 0;
  long FErrors = 0;
  char FChunk[65536];
};

}  // namespace

int main(int argc, char** argv) {
  const std::string usage =
      std::string("usage: ") + argv[0] +
      " <pelm-server> [clients=100] [rounds=30] [--fair-play | --compare | --against <other-server>]\n";
  const int clients = argc > 2 ? std::atoi(argv[2]) : 100;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 30;
  const std::string mode = argc > 4 ? argv[4] : "";
  const bool modeKnown = (argc <= 5 && (mode.empty() || mode == "--fair-play" || mode == "--compare")) ||
                         (argc == 6 && mode == "--against");
  if (argc < 2 || clients < 1 || rounds < 1 || !modeKnown) {
    std::fputs(usage.c_str(), stderr);
    return 2;
  }
  RaiseFileLimit();
  std::vector<std::unique_ptr<Side>> sides;
  if (mode != "--fair-play") sides.push_back(std::make_unique<Side>(argv[1], clients, false, mode == "--against" ? "A: " : ""));
  if (mode == "--fair-play" || mode == "--compare") sides.push_back(std::make_unique<Side>(argv[1], clients, true, "fair play, "));
  if (mode == "--against") sides.push_back(std::make_unique<Side>(argv[5], clients, false, "B: "));
  usleep(500000);  // every poll parked

  const bool trace = std::getenv("CONVERGE_TRACE") != nullptr;
  for (int round = 0; round < kWarmUpRounds + rounds; ++round) {
    for (const auto& side : sides) {
      const double took = side->Round(round);
      if (trace) std::fprintf(stderr, "%.1f ", took);
      usleep(20000);
    }
    if (trace && sides.size() > 1) std::fprintf(stderr, "| ");
  }
  if (trace) std::fprintf(stderr, "\n");
  long errors = 0;
  for (const auto& side : sides) {
    side->Report(rounds);
    errors += side->Errors();
  }
  if (sides.size() == 2)
    std::printf("%s, same run: p50 %.2f, p99 %.2f\n", mode == "--against" ? "B / A" : "fair play / default",
                sides[1]->P50() / sides[0]->P50(), sides[1]->P99() / sides[0]->P99());
  return errors == 0 ? 0 : 1;
}
