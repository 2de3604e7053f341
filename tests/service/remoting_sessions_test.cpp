// Sessions (ids, expiry, the cap) on a clock the test moves, and the worker
// pool the operations run on.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <regex>
#include <set>

#include "RemotingTestSupport.h"
#include "SessionEndTrace.h"
#include "SessionManager.h"
#include "WorkerPool.h"

namespace remoting_test {
namespace {

using remoting::SessionManager;

class RemotingSessions : public ::testing::Test {
protected:
  SessionManager Make(std::size_t maxSessions) {
    return SessionManager(
        1000ms, maxSessions, [this](const std::string& id, SessionManager::EndReason reason) { ended.emplace_back(id, reason); },
        [this] { return now; });
  }
  void Advance(std::chrono::milliseconds by) { now += by; }

  SessionManager::Clock::time_point now{};
  std::vector<std::pair<std::string, SessionManager::EndReason>> ended;
};

// A client that sends no session makes one per call; once the table is full
// each call drops one. Every expiry is traced, drops once per interval with
// their count.
TEST_F(RemotingSessions, DropsAreTracedOncePerIntervalExpiriesEachTime) {
  std::vector<std::string> lines;
  remoting::SessionEndTrace trace([&](const std::string& line) { lines.push_back(line); }, 1000ms,
                                  [this] { return now; });
  SessionManager sessions(5000ms, 2, [&](const std::string& id, SessionManager::EndReason reason) { trace(id, reason); },
                          [this] { return now; });
  const std::string first = sessions.Create();
  sessions.Create();
  sessions.Create();  // drops `first`
  ASSERT_EQ(lines, std::vector<std::string>{"Session " + first + " dropped: too many sessions"});
  for (int i = 0; i < 50; ++i) sessions.Create();
  EXPECT_EQ(lines.size(), 1u) << "no line per drop within the interval";

  Advance(500ms);
  sessions.Create();
  EXPECT_EQ(lines.size(), 1u);
  Advance(500ms);
  const std::string kept = sessions.Create();  // the 52nd drop since the first report
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(Session [0-9.]+ dropped: too many sessions \(52 dropped since the last report\))")))
      << lines[1];

  Advance(5000ms);
  EXPECT_EQ(sessions.Count(), 0u);  // both left expire, each with its own line
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], "Session " + kept + " expired");
}

TEST_F(RemotingSessions, IdsAreThreeRandomNumbers) {
  SessionManager sessions = Make(1000);
  std::set<std::string> ids;
  // Enough to draw several batches of random bytes.
  for (int i = 0; i < 600; ++i) {
    const std::string id = sessions.Create();
    EXPECT_TRUE(std::regex_match(id, std::regex(R"((0|[1-9]\d{0,9})\.(0|[1-9]\d{0,9})\.(0|[1-9]\d{0,9}))"))) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 600u);
  EXPECT_EQ(sessions.Count(), 600u);
}

TEST_F(RemotingSessions, OnlyTheExactTextOfAnIdNamesItsSession) {
  SessionManager sessions = Make(100);
  const std::string id = sessions.Create();
  const std::string first = id.substr(0, id.find('.'));
  const std::string rest = id.substr(id.find('.'));
  const std::string wrapped = std::to_string(std::stoull(first) + 4294967296ull) + rest;  // same number modulo 2^32
  for (const std::string& other : {"0" + id, "+" + id, " " + id, id + " ", id + ".0", id + ".", rest.substr(1),
                                   wrapped, std::string(), std::string("x")}) {
    EXPECT_FALSE(sessions.Touch(other)) << '"' << other << '"';
    EXPECT_EQ(sessions.Remaining(other).count(), 0) << '"' << other << '"';
    EXPECT_FALSE(sessions.Close(other)) << '"' << other << '"';
  }
  EXPECT_TRUE(sessions.Touch(id));
  EXPECT_GT(sessions.Remaining(id).count(), 0);
  EXPECT_TRUE(sessions.Close(id));
}

TEST_F(RemotingSessions, ExpireAfterTheTimeoutWithoutARequest) {
  SessionManager sessions = Make(100);
  const std::string busy = sessions.Create();
  const std::string idle = sessions.Create();
  Advance(600ms);
  EXPECT_TRUE(sessions.Touch(busy));
  EXPECT_EQ(sessions.Remaining(busy), 1000ms);
  EXPECT_EQ(sessions.Remaining(idle), 400ms);
  Advance(400ms);  // idle: exactly the timeout since its last request
  EXPECT_FALSE(sessions.Touch(idle));
  EXPECT_EQ(sessions.Remaining(idle), 0ms);
  EXPECT_TRUE(sessions.Touch(busy));
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].first, idle);
  EXPECT_EQ(ended[0].second, SessionManager::EndReason::Expired);
  EXPECT_FALSE(sessions.Touch("1.2.3"));
  EXPECT_EQ(sessions.Count(), 1u);
}

TEST_F(RemotingSessions, BeyondTheCapTheLeastRecentlyUsedGoes) {
  SessionManager sessions = Make(3);
  const std::string a = sessions.Create(), b = sessions.Create(), c = sessions.Create();
  EXPECT_TRUE(sessions.Touch(a));  // b is now the least recently used
  const std::string d = sessions.Create();
  EXPECT_EQ(sessions.Count(), 3u);
  EXPECT_FALSE(sessions.Touch(b));
  for (const auto& id : {a, c, d}) EXPECT_TRUE(sessions.Touch(id));
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].first, b);
  EXPECT_EQ(ended[0].second, SessionManager::EndReason::Evicted);
}

TEST_F(RemotingSessions, CloseEndsOneOrAll) {
  SessionManager sessions = Make(10);
  const std::string a = sessions.Create(), b = sessions.Create();
  EXPECT_TRUE(sessions.Close(a));
  EXPECT_FALSE(sessions.Close(a));
  EXPECT_FALSE(sessions.Touch(a));
  EXPECT_TRUE(sessions.Touch(b));
  sessions.CloseAll();
  EXPECT_FALSE(sessions.Touch(b));
  EXPECT_EQ(sessions.Count(), 0u);
  EXPECT_TRUE(ended.empty()) << "closing is not expiring";
}

TEST(RemotingWorkerPool, RunsTasksSideBySideOnItsOwnThreads) {
  constexpr int kTasks = 4;
  remoting::WorkerPool pool(kTasks);
  EXPECT_FALSE(pool.OnWorkerThread());
  Latch latch;
  std::atomic<int> onWorker{0};
  for (int i = 0; i < kTasks; ++i) pool.Post([&] {
      if (pool.OnWorkerThread()) ++onWorker;
      latch.Enter();  // every task waits without saying so: workers must step in for the queued ones
    });
  EXPECT_TRUE(latch.WaitEntered(kTasks));
  latch.Open();
  pool.Shutdown();
  EXPECT_EQ(onWorker.load(), kTasks);
}

// Quick tasks go one after another to the runnable worker; the others
// stay parked. The stall time is far off, so nothing else may step in.
TEST(RemotingWorkerPool, QuickTasksRunNoWiderThanTheRunnableCount) {
  remoting::WorkerPool pool(remoting::WorkerPoolOptions{8, 1, std::chrono::minutes(1)});
  constexpr int kTasks = 300;
  std::atomic<int> running{0}, widest{0}, done{0};
  std::mutex mutex;
  std::condition_variable allDone;
  for (int i = 0; i < kTasks; ++i) pool.Post([&] {
      const int now = ++running;
      for (int seen = widest.load(); now > seen && !widest.compare_exchange_weak(seen, now);) {}
      std::this_thread::sleep_for(20us);
      --running;
      std::lock_guard<std::mutex> guard(mutex);
      if (++done == kTasks) allDone.notify_all();
    });
  std::unique_lock<std::mutex> lock(mutex);
  ASSERT_TRUE(allDone.wait_for(lock, 30s, [&] { return done == kTasks; }));
  EXPECT_EQ(widest.load(), 1);
}

// A task that says it is going to wait lets a queued task run at once, long
// before the stall time would.
TEST(RemotingWorkerPool, ABlockingTaskHandsItsTurnToAQueuedOne) {
  remoting::WorkerPool pool(remoting::WorkerPoolOptions{4, 1, std::chrono::minutes(1)});
  std::mutex mutex;
  std::condition_variable changed;
  bool secondRan = false, firstSawSecond = false, firstDone = false;
  pool.Post([&] {
    remoting::WorkerPool::BlockingScope waiting;
    std::unique_lock<std::mutex> lock(mutex);
    firstSawSecond = changed.wait_for(lock, 10s, [&] { return secondRan; });
    firstDone = true;
    changed.notify_all();
  });
  pool.Post([&] {
    std::lock_guard<std::mutex> guard(mutex);
    secondRan = true;
    changed.notify_all();
  });
  std::unique_lock<std::mutex> lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return firstDone; }));
  EXPECT_TRUE(firstSawSecond);
}

TEST(RemotingWorkerPool, ShutdownLetsTheRunningTaskFinishThenIgnoresPosts) {
  remoting::WorkerPool pool(1);
  Latch latch;
  std::atomic<bool> firstDone{false}, lateRan{false};
  pool.Post([&] {
    latch.Enter();
    firstDone = true;
  });
  ASSERT_TRUE(latch.WaitEntered(1));
  std::thread opener([&] {
    std::this_thread::sleep_for(50ms);
    latch.Open();
  });
  pool.Shutdown();
  opener.join();
  EXPECT_TRUE(firstDone);
  pool.Post([&] { lateRan = true; });
  pool.Shutdown();  // again: harmless
  EXPECT_FALSE(lateRan);
}

}  // namespace
}  // namespace remoting_test
