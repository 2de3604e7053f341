// Every client's fresh state after a move, as the clients of a game see it:
// N clients, each with a poll parked on "PelmUpdate" and a second connection;
// on "updateneeded" a client parks its poll again and fetches PlayerUpdate on
// its second connection. Each round makes one state change (a refused
// PlayCard, 8 players seated and dealt) and lasts from sending it until the
// last client has its PlayerUpdate reply.
//
//   converge <pelm-server> [clients=100] [rounds=30] [--fair-play]
//
// With --fair-play the server runs in that mode: every seat is a session of
// its own, client i fetches as seat i % 8 (each seat's view is its own
// document) and seat 0 makes the state changes.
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
#include <string>
#include <vector>

#include "LaunchedServer.h"

using Clock = std::chrono::steady_clock;

namespace {

const std::string kTrigger = "/datasnap/rest/TServerMethods1/PlayCard/0/-1";
const std::string kFetch = "/datasnap/rest/TServerMethods1/PlayerUpdate/Ann";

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <pelm-server> [clients=100] [rounds=30] [--fair-play]\n", argv[0]);
    return 2;
  }
  const int clients = argc > 2 ? std::atoi(argv[2]) : 100;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 30;
  const bool fairPlay = argc > 4 && std::string(argv[4]) == "--fair-play";
  if (clients < 1 || rounds < 1 || (argc > 4 && !fairPlay)) return 2;
  RaiseFileLimit();
  const LaunchedServer server = Launch(argv[1], fairPlay ? "--fair-play" : "");
  std::vector<std::string> seats(8);  // the session of each seat; none outside fair play
  if (fairPlay)
    seats = SeatAndDealFairly(server.httpPort);
  else
    SeatAndDeal(server.httpPort);
  const auto fetchOf = [&](int client) { return Get(kFetch, seats[static_cast<std::size_t>(client) % seats.size()]); };

  // [2i] is client i's poll, [2i+1] its fetch connection.
  std::vector<Connection> connections(static_cast<std::size_t>(clients) * 2);
  for (int i = 0; i < clients; ++i) {
    Connection& poll = connections[2 * i];
    poll.fd = ConnectTo(server.httpPort);
    connections[2 * i + 1].fd = ConnectTo(server.httpPort);
    SendAll(poll.fd, FirstPoll(i));
    if (ReadReply(poll.fd).find("\"created\":true") == std::string::npos) {
      std::fprintf(stderr, "tunnel %d was not created\n", i);
      return 2;
    }
  }
  const int epoll = epoll_create1(0);
  for (std::size_t c = 0; c < connections.size(); ++c) {
    fcntl(connections[c].fd, F_SETFL, fcntl(connections[c].fd, F_GETFL) | O_NONBLOCK);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u32 = static_cast<std::uint32_t>(c);
    epoll_ctl(epoll, EPOLL_CTL_ADD, connections[c].fd, &event);
  }
  for (int i = 0; i < clients; ++i) SendAll(connections[2 * i].fd, NextPoll(i));
  usleep(500000);  // every poll parked

  const int trigger = ConnectTo(server.httpPort);
  std::vector<double> millis;
  std::vector<int> fetchedInRound(static_cast<std::size_t>(clients), -1);
  std::vector<epoll_event> events(4096);
  long errors = 0;
  char chunk[65536];
  constexpr int warmUpRounds = 2;
  double cpuAtStart = 0;
  const bool trace = std::getenv("CONVERGE_TRACE") != nullptr;
  for (int round = 0; round < warmUpRounds + rounds; ++round) {
    if (round == warmUpRounds) cpuAtStart = CpuMillis(server.pid);
    int remaining = clients;
    const Clock::time_point start = Clock::now();
    SendAll(trigger, Get(kTrigger, seats[0]));
    while (remaining > 0) {
      const int ready = epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 10000);
      if (ready <= 0) {
        std::fprintf(stderr, "round %d: %d clients without a fresh state after 10 s\n", round, remaining);
        ++errors;
        break;
      }
      for (int e = 0; e < ready; ++e) {
        const std::uint32_t c = events[e].data.u32;
        const int client = static_cast<int>(c / 2);
        Connection& connection = connections[c];
        for (;;) {
          const ssize_t got = read(connection.fd, chunk, sizeof chunk);
          if (got <= 0) break;
          connection.buffer.append(chunk, static_cast<std::size_t>(got));
        }
        while (const std::size_t length = CompleteReply(connection.buffer)) {
          const std::string reply = connection.buffer.substr(0, length);
          connection.buffer.erase(0, length);
          if (c % 2 == 0) {
            if (reply.find("\"updateneeded\"") == std::string::npos) {
              ++errors;
              continue;
            }
            SendAll(connection.fd, NextPoll(client));
            SendAll(connections[c + 1].fd, fetchOf(client));
          } else {
            if (reply.find(" 200 ") == std::string::npos) ++errors;
            if (fetchedInRound[client] != round) {
              fetchedInRound[client] = round;
              --remaining;
            }
          }
        }
      }
    }
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (round >= warmUpRounds) millis.push_back(took);
    // Per round only the time: the server's CPU is counted in clock ticks,
    // too coarse for one round.
    if (trace) std::fprintf(stderr, "%.1f ", took);
    ReadReply(trigger);
    usleep(20000);
  }
  const double cpuPerRound = (CpuMillis(server.pid) - cpuAtStart) / rounds;
  std::printf(
      "%s%d clients, %d rounds: every client's fresh state p50 %.2f ms, p99 %.2f ms, max %.2f ms; "
      "server CPU %.2f ms per round; errors %ld\n",
      fairPlay ? "fair play, " : "", clients, rounds, Percentile(millis, 0.5), Percentile(millis, 0.99), *std::max_element(millis.begin(), millis.end()),
      cpuPerRound, errors);
  Stop(server);
  return errors == 0 ? 0 : 1;
}
