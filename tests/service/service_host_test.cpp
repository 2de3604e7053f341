// The event-loop host that stands in for the UI thread: order, re-entry,
// and above all that nobody waits for a loop that has stopped.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ServiceFixture.h"

namespace service_test {
namespace {

TEST(ServiceEventLoopHost, RunsInOrderAndAtOnceOnItsOwnThread) {
  TEventLoopServiceHost host;
  std::vector<int> order;
  for (int i = 0; i < 5; ++i) host.QueueOnUi([&order, i] { order.push_back(i); });
  host.RunOnUiAndWait([&] {
    EXPECT_TRUE(host.OnUiThread());
    host.RunOnUiAndWait([&] { order.push_back(5); });  // nested: runs at once
    order.push_back(6);
  });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_THROW(host.RunOnUiAndWait([] { throw std::runtime_error("handler failed"); }), std::runtime_error);
}

TEST(ServiceEventLoopHost, StoppingReleasesEveryWaiter) {
  TEventLoopServiceHost host;
  std::mutex lock;
  std::condition_variable changed;
  bool busy = false;
  bool release = false;
  host.QueueOnUi([&] {
    std::unique_lock<std::mutex> guard(lock);
    busy = true;
    changed.notify_all();
    changed.wait(guard, [&] { return release; });
  });
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return busy; });
  }
  std::atomic<bool> ran{false};
  std::thread waiter([&] { host.RunOnUiAndWait([&] { ran = true; }); });  // queued behind the busy task
  std::thread stopper([&] { host.Stop(); });
  {
    std::lock_guard<std::mutex> guard(lock);
    release = true;
  }
  changed.notify_all();
  stopper.join();
  waiter.join();  // returns whether or not its function got to run
  ran = false;
  host.RunOnUiAndWait([&] { ran = true; });
  EXPECT_FALSE(ran);
}

using ServiceStoppedHost = ServiceTest;

TEST_F(ServiceStoppedHost, StateChangesStillAnswerOnceTheUiLoopHasEnded) {
  host.Stop();
  HttpTestClient client(Port());
  EXPECT_EQ(client.Call("RegisterPlayer/Ann/a").body, R"({"result":["0"]})");
  EXPECT_EQ(client.Call("NewGame").body, R"({"result":[true]})");
  EXPECT_TRUE(host.Messages().empty());
}

}  // namespace
}  // namespace service_test
