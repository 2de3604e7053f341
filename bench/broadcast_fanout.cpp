// Broadcast fan-out against a running service: N channel tunnels each with a
// parked poll, then one state-changing call; the time from sending the call
// until the last of the N polls has its "updateneeded". Also the server's
// resident memory with N parked polls.
//
//   broadcast_fanout <pelm-server> [tunnels=500] [rounds=50] [memory-tunnels=5000]
//
// Starts the shipped server itself, headless on ephemeral ports, so that its
// VmRSS can be read; seats 8 players, and every round deals a new game.
// FANOUT_TRACE=1 also prints every round's first and last answer times.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "LaunchedServer.h"

namespace asio = boost::asio;
namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

namespace {

http::request<http::string_body> Request(http::verb verb, const std::string& target, const std::string& session,
                                         const std::string& body = {}) {
  http::request<http::string_body> request{verb, target, 11};
  request.set(http::field::host, "127.0.0.1");
  if (!session.empty()) request.set(http::field::pragma, "dssession=" + session);
  if (verb == http::verb::post) {
    request.body() = body;
    request.prepare_payload();
  }
  return request;
}

std::string SessionOf(const http::response<http::string_body>& response) {
  const std::string pragma(response[http::field::pragma]);
  const auto from = pragma.find("dssession=");
  if (from == std::string::npos) return {};
  const auto start = from + 10;
  return pragma.substr(start, pragma.find(',', start) - start);
}

// One tunnel: its own connection and session, one poll parked at a time.
class Tunnel {
public:
  Tunnel(asio::io_context& io, unsigned port, int index)
      : FSocket(io), FManager("mgr" + std::to_string(index)) {
    FSocket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    FSocket.set_option(asio::ip::tcp::no_delay(true));  // as HTTP clients do
    http::write(FSocket, Request(http::verb::get,
                                 "/datasnap/rest/DSAdmin/ConsumeClientChannel/PelmUpdate/" + FManager + "/cb//tok//",
                                 {}));
    http::response<http::string_body> created;
    http::read(FSocket, FBuffer, created);
    FSession = SessionOf(created);
  }

  void Park() {
    http::write(FSocket, Request(http::verb::post, "/datasnap/rest/DSAdmin/ConsumeClientChannel//" + FManager + "///tok/",
                                 FSession, "true"));
  }

  template <class Done>
  void AwaitMessage(Done done) {
    FResponse = {};
    http::async_read(FSocket, FBuffer, FResponse, [this, done](boost::system::error_code ec, std::size_t) {
      done(!ec && FResponse.body().find("updateneeded") != std::string::npos);
    });
  }

private:
  asio::ip::tcp::socket FSocket;
  boost::beast::flat_buffer FBuffer;
  http::response<http::string_body> FResponse;
  std::string FManager;
  std::string FSession;
};

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

std::vector<std::unique_ptr<Tunnel>> OpenTunnels(asio::io_context& io, unsigned port, int from, int count) {
  std::vector<std::unique_ptr<Tunnel>> tunnels;
  for (int i = 0; i < count; ++i) tunnels.push_back(std::make_unique<Tunnel>(io, port, from + i));
  for (auto& tunnel : tunnels) tunnel->Park();
  return tunnels;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <pelm-server> [tunnels] [rounds] [memory-tunnels]\n", argv[0]);
    return 2;
  }
  const int tunnelCount = argc > 2 ? std::atoi(argv[2]) : 500;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 50;
  const int memoryTunnels = argc > 4 ? std::atoi(argv[4]) : 5000;
  RaiseFileLimit();
  const LaunchedServer server = Launch(argv[1]);
  asio::io_context io;

  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  SeatAndDeal(server.httpPort);
  const long baseline = ResidentKiB(server.pid);
  auto tunnels = OpenTunnels(io, server.httpPort, 0, tunnelCount);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last polls reach their tunnels
  const long withTunnels = ResidentKiB(server.pid);

  // The tunnels' answers are read on a thread of their own while the main
  // thread makes the call, so the call's own reply delays nothing.
  auto work = asio::make_work_guard(io);
  std::thread reader([&io] { io.run(); });

  asio::io_context callerIo;
  asio::ip::tcp::socket caller(callerIo);
  caller.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(server.httpPort)});
  caller.set_option(asio::ip::tcp::no_delay(true));
  boost::beast::flat_buffer callerBuffer;
  std::string callerSession;

  std::vector<double> millis;
  // FANOUT_TRACE=1 prints each round as <first answer>/<last answer> in ms,
  // to tell a slow state change from a slow fan-out.
  const bool trace = std::getenv("FANOUT_TRACE") != nullptr;
  std::atomic<int> failures{0};
  // The first rounds make the caller's session and warm the server's
  // allocations; they are not counted.
  constexpr int warmUpRounds = 3;
  for (int round = 0; round < warmUpRounds + rounds; ++round) {
    std::mutex lock;
    std::condition_variable allDone;
    int pending = tunnelCount;
    Clock::time_point last{};
    Clock::time_point first{};
    for (auto& tunnel : tunnels) {
      asio::post(io, [&, t = tunnel.get()] {
        t->AwaitMessage([&](bool ok) {
          if (!ok) ++failures;
          std::lock_guard<std::mutex> guard(lock);
          last = Clock::now();
          if (first == Clock::time_point{}) first = last;
          if (--pending == 0) allDone.notify_one();
        });
      });
    }
    // Every read armed before the change is sent: arming 9,000 of them
    // takes the reader tens of milliseconds, which are the client's, not the
    // server's.
    {
      std::promise<void> armed;
      asio::post(io, [&armed] { armed.set_value(); });
      armed.get_future().wait();
    }
    const Clock::time_point start = Clock::now();
    http::write(caller, Request(http::verb::get, "/datasnap/rest/TServerMethods1/NewGame", callerSession));
    http::response<http::string_body> reply;
    http::read(caller, callerBuffer, reply);
    if (callerSession.empty()) callerSession = SessionOf(reply);
    {
      std::unique_lock<std::mutex> guard(lock);
      allDone.wait(guard, [&] { return pending == 0; });
    }
    if (round >= warmUpRounds) millis.push_back(std::chrono::duration<double, std::milli>(last - start).count());
    if (trace)
      std::fprintf(stderr, "%.1f/%.1f ", std::chrono::duration<double, std::milli>(first - start).count(),
                   std::chrono::duration<double, std::milli>(last - start).count());
    for (auto& tunnel : tunnels) tunnel->Park();
    // Every poll parked again before the next change: the server takes some
    // 10 us a poll, so 9,000 of them need far longer than the 50 ms that
    // suit a few hundred, and a change sent earlier would queue behind them.
    std::this_thread::sleep_for(std::chrono::milliseconds(50) + std::chrono::microseconds(25) * tunnelCount);
  }
  work.reset();
  io.stop();
  reader.join();
  std::printf("fan-out to %d parked polls over %d rounds: p50 %.2f ms, p99 %.2f ms, max %.2f ms, failures %d\n",
              tunnelCount, rounds, Percentile(millis, 0.5), Percentile(millis, 0.99),
              *std::max_element(millis.begin(), millis.end()), failures.load());
  std::printf("server VmRSS: %ld KiB idle, %ld KiB with %d parked polls (%.1f KiB each)\n", baseline, withTunnels,
              tunnelCount, static_cast<double>(withTunnels - baseline) / tunnelCount);

  if (memoryTunnels > tunnelCount) {
    auto more = OpenTunnels(io, server.httpPort, tunnelCount, memoryTunnels - tunnelCount);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long withMore = ResidentKiB(server.pid);
    std::printf("server VmRSS: %ld KiB with %d parked polls (%.1f KiB each over idle)\n", withMore, memoryTunnels,
                static_cast<double>(withMore - baseline) / memoryTunnels);
  }

  Stop(server);
  return failures == 0 ? 0 : 1;
}
