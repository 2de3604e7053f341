// How many connections one address may hold, and the reserve kept for
// addresses that hold few, decided from the peer address alone.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConnectionSet.h"

namespace {

struct Idle : remoting::Connection {
  void Close() override { closed = true; }
  bool closed = false;
};

class ConnectionCaps : public ::testing::Test {
protected:
  // 40 in all, 10 per address, the last 4 for addresses holding fewer than 3.
  ConnectionCaps() : set(Limits(), [this](const std::string& m) { traces.push_back(m); }) {}
  static remoting::ConnectionLimits Limits() {
    remoting::ConnectionLimits limits = remoting::ConnectionLimits::ForTotal(40);
    limits.perAddress = 10;
    limits.reserved = 4;
    limits.smallHolder = 3;
    return limits;
  }

  // How many of `count` new connections from `address` are let in.
  int Open(const std::string& address, int count) {
    int added = 0;
    for (int i = 0; i < count; ++i) {
      auto connection = std::make_shared<Idle>();
      if (set.Add(connection, address, address.rfind("127.", 0) == 0)) {
        held.push_back(connection);
        ++added;
      }
    }
    return added;
  }

  std::vector<std::string> traces;
  remoting::ConnectionSet set;
  std::vector<std::shared_ptr<Idle>> held;
};

TEST_F(ConnectionCaps, OneAddressCannotTakeThePlacesOfOthers) {
  EXPECT_EQ(remoting::ConnectionLimits::ForTotal(10000).reserved, 500u) << "a twentieth of the total";
  struct Step {
    std::string address;
    int asked;
    int admitted;
  };
  const std::vector<Step> steps{
      {"192.0.2.1", 12, 10},   // the cap per address
      {"192.0.2.2", 10, 10},
      {"192.0.2.3", 10, 10},   // 30 open
      {"192.0.2.4", 10, 6},    // 36: the reserve begins, and it holds 6
      {"192.0.2.5", 3, 3},     // while it holds fewer than 3: served from the reserve
      {"127.0.0.1", 5, 1},     // loopback: no cap per address, no reserve rule; the total holds
      {"192.0.2.6", 1, 0},     // nothing left at all
  };
  for (const auto& step : steps)
    EXPECT_EQ(Open(step.address, step.asked), step.admitted) << step.address;
  EXPECT_EQ(set.Count(), 40u);
  EXPECT_EQ(set.CountFrom("192.0.2.1"), 10u);
  EXPECT_EQ(set.CountFrom("127.0.0.1"), 0u) << "loopback is not counted per address";

  // One place freed below the reserve: only a small holder may take it.
  set.Remove(held.front().get());
  held.erase(held.begin());
  EXPECT_EQ(Open("192.0.2.4", 1), 0);
  EXPECT_EQ(Open("192.0.2.7", 1), 1);

  EXPECT_EQ(traces, (std::vector<std::string>{
                        "Connection limit of 10 per address reached by 192.0.2.1; its further connections are closed "
                        "at once",
                        "Connection reserve reached: the last 4 connections are kept for addresses holding fewer "
                        "than 3",
                        "Connection limit of 40 reached; further connections are closed at once"}));
}

TEST_F(ConnectionCaps, AnAddressGetsItsPlacesBackAsItsConnectionsClose) {
  ASSERT_EQ(Open("192.0.2.1", 10), 10);
  EXPECT_EQ(Open("192.0.2.1", 1), 0);
  for (auto& connection : held) set.Remove(connection.get());
  held.clear();
  EXPECT_EQ(set.CountFrom("192.0.2.1"), 0u);
  EXPECT_EQ(Open("192.0.2.1", 10), 10);
  set.CloseAll();
  for (const auto& connection : held) EXPECT_TRUE(connection->closed);
}

}  // namespace
