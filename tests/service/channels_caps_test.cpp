// What one client can make one tunnel hold, how fast one address may open
// tunnels, and that one address's churn cannot wipe another's reserved id.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AddressRate.h"
#include "ChannelsFixture.h"

namespace channels_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::shared_ptr<remoting::ClientLink> From(const std::string& address) {
  return std::make_shared<remoting::ClientLink>(address, address.rfind("127.", 0) == 0);
}

// Joins ch<from> to ch<from+count-1> with commas, e.g. Names(0, 3) is "ch0,ch1,ch2"; a count of 0
// gives an empty string.
std::string Names(int from, int count) {
  std::string names;
  for (int i = from; i < from + count; ++i) names += (names.empty() ? "" : ",") + ("ch" + std::to_string(i));
  return names;
}

// Time starts at the clock's zero point and moves only through Advance; the handed-out function
// holds a copy of the shared pointer, so it reads the same counter and sees every later Advance.
struct TestClock {
  std::shared_ptr<std::atomic<Clock::rep>> ticks = std::make_shared<std::atomic<Clock::rep>>(0);
  std::function<Clock::time_point()> Function() const {
    return [ticks = ticks] { return Clock::time_point(Clock::duration(ticks->load())); };
  }
  void Advance(Clock::duration by) { *ticks += by.count(); }
};

class TunnelCaps : public ChannelsFixture {
protected:
  TunnelCaps() { link = From("192.0.2.7"); }

  std::size_t ChannelCount() { return registry->Channels().size(); }
};

// The cap is per callback: PelmUpdate plus Names(0, 16) makes 17 and is refused, PelmUpdate plus
// Names(0, 15) makes exactly 16 and is accepted, and a second callback on the same tunnel brings
// its own 16.
TEST_F(TunnelCaps, ACallbackListensOnAtMostSixteenChannels) {
  // ChannelName counts as one of the callback's channels.
  EXPECT_EQ(FirstConsume("m", "cb", "PelmUpdate", Names(0, 16))->Text(),
            "error:A callback may listen on at most 16 channels, got 17");
  EXPECT_EQ(registry->TunnelCount(), 0u) << "a refused first consume makes no tunnel";
  Register("m", Names(0, 15));
  EXPECT_EQ(ChannelCount(), 16u);

  EXPECT_EQ(Call("RegisterClientCallbackServer", {"m", "big", Names(100, 17), "tok"})->Text(),
            "error:A callback may listen on at most 16 channels, got 17");
  EXPECT_EQ(ChannelCount(), 16u) << "nothing added";
  // Repeating "ch100" and " ch101" after Names(100, 16) still gives 16 channels: the space is
  // trimmed and repeats are dropped, so the total rises from 16 to 32.
  EXPECT_EQ(Call("RegisterClientCallbackServer", {"m", "big", Names(100, 16) + ",ch100, ch101", "tok"})->Text(),
            "true")
      << "repeats are one channel";
  EXPECT_EQ(ChannelCount(), 32u);
}

TEST_F(TunnelCaps, ATunnelHoldsAtMostSixteenCallbacks) {
  Register("m");
  // Register gave the tunnel its first callback; cb1 to cb15 make sixteen, and PelmUpdate with ch1
  // to ch15 make the 16 channels checked below.
  for (int i = 1; i < 16; ++i)
    ASSERT_EQ(Call("RegisterClientCallbackServer", {"m", "cb" + std::to_string(i), "ch" + std::to_string(i), "tok"})
                  ->Text(),
              "true");
  const std::vector<std::pair<std::string, std::function<AnswerPtr()>>> additions{
      {"RegisterClientCallbackServer",
       [this] { return Call("RegisterClientCallbackServer", {"m", "cb16", "ch16", "tok"}); }},
      {"a first consume on the same tunnel", [this] { return FirstConsume("m", "cb16", "ch16"); }},
  };
  for (const auto& [how, add] : additions) {
    EXPECT_EQ(add()->Text(), "error:A tunnel may hold at most 16 callbacks") << how;
    EXPECT_EQ(ChannelCount(), 16u) << how;
  }
  // Replacing a callback adds none; a freed place can be taken again.
  EXPECT_EQ(Call("RegisterClientCallbackServer", {"m", "cb15", "ch99", "tok"})->Text(), "true");
  EXPECT_EQ(Call("UnregisterClientCallback", {"m", "cb15", "tok"})->Text(), "true");
  EXPECT_EQ(Call("RegisterClientCallbackServer", {"m", "cb16", "ch16", "tok"})->Text(), "true");
  // Left are PelmUpdate, ch1 to ch14 and ch16: ch15 went when cb15 moved to ch99, ch99 went when
  // cb15 was unregistered, and ch16 is the newest, so it comes last.
  const auto channels = registry->Channels();
  ASSERT_EQ(channels.size(), 16u);
  EXPECT_EQ(channels.back().name, "ch16");
  EXPECT_EQ(channels.back().callbackIds, std::vector<std::string>{"cb16"});
  EXPECT_EQ(channels.back().clientIds, std::vector<std::string>{"m"});
}

// The status listing is built from a copy; it must still list every
// callback under each of its channels, tunnels in their order.
TEST_F(TunnelCaps, TheListingNamesEachChannelsCallbacksAndTunnelsInOrder) {
  Register("a", "x");
  Register("b");
  ASSERT_EQ(Call("RegisterClientCallbackServer", {"a", "a2", "x,y", "tok"})->Text(), "true");
  // Register gave a the callback a-cb and b the callback b-cb; channels are listed in order of
  // first use, and a2 follows a-cb on x.
  const auto channels = registry->Channels();
  ASSERT_EQ(channels.size(), 3u);
  EXPECT_EQ(channels[0].name, "PelmUpdate");
  EXPECT_EQ(channels[0].callbackIds, (std::vector<std::string>{"a-cb", "b-cb"}));
  EXPECT_EQ(channels[0].clientIds, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(channels[1].name, "x");
  EXPECT_EQ(channels[1].callbackIds, (std::vector<std::string>{"a-cb", "a2"}));
  EXPECT_EQ(channels[1].clientIds, std::vector<std::string>{"a"});
  EXPECT_EQ(channels[2].name, "y");

  // The status page rewrites the listing only when its generation moves: it
  // must move on every change, and not when a client repeats itself.
  const std::vector<std::pair<std::string, std::function<AnswerPtr()>>> steps{
      {"same callback again", [this] { return Call("RegisterClientCallbackServer", {"a", "a2", "x, y", "tok"}); }},
      {"same first consume again", [this] { return FirstConsume("b", "b-cb"); }},
      {"callback changed", [this] { return Call("RegisterClientCallbackServer", {"a", "a2", "x", "tok"}); }},
      {"callback added", [this] { return Call("RegisterClientCallbackServer", {"a", "a3", "x", "tok"}); }},
      {"callback gone", [this] { return Call("UnregisterClientCallback", {"a", "a3", "tok"}); }},
      {"tunnel gone", [this] { return Call("CloseClientChannel", {"b", "tok"}); }},
      {"tunnel made", [this] { return FirstConsume("c", "c-cb"); }},
  };
  // The step must not answer an error, and the generation must change exactly when the step's name
  // does not start with "same"; "x, y" repeats "x,y" because the space is trimmed.
  for (const auto& [step, call] : steps) {
    const auto before = registry->ListingGeneration();
    ASSERT_NE(call()->Text().rfind("error", 0), 0u) << step;
    EXPECT_EQ(registry->ListingGeneration() != before, step.rfind("same", 0) != 0) << step;
  }
  const auto before = registry->ListingGeneration();
  registry->CloseAll();
  EXPECT_NE(registry->ListingGeneration(), before) << "everything closed";
}

// Options whose time comes from the test clock and whose per-address tunnel rate is perSecond; the
// other options keep their defaults.
remoting::ChannelOptions Churn(const TestClock& clock, double perSecond) {
  remoting::ChannelOptions options;
  options.now = clock.Function();
  options.tunnelsPerSecond = perSecond;
  return options;
}

class TunnelChurn : public ChannelsFixture {
protected:
  // clock is static, so it exists before the base is built from it; every test of this fixture and
  // of GraceChurn shares it, so its time only moves forward.
  explicit TunnelChurn(double perSecond = 20) : ChannelsFixture(Churn(clock, perSecond)) {}
  static inline TestClock clock;

  // Opens a tunnel from address and, only if it was created, closes it with the same token, so
  // each call leaves no tunnel yet still counts against the address's rate.
  std::string OpenAndClose(const std::string& address, const std::string& manager, const std::string& token = "tok") {
    link = From(address);
    const std::string answer = FirstConsume(manager, "cb", "PelmUpdate", "", token)->Text();
    if (answer == Created("cb")) {
      EXPECT_EQ(Call("CloseClientChannel", {manager, token})->Text(), "true");
    }
    return answer;
  }
};

TEST_F(TunnelChurn, NewTunnelsPerAddressAreRateLimitedLoopbackExempt) {
  // A hundred openings at one instant pass and the next one fails, although each tunnel was closed
  // at once: openings are counted, not open tunnels.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(OpenAndClose("192.0.2.7", "t" + std::to_string(i)), Created("cb")) << i;
  EXPECT_EQ(OpenAndClose("192.0.2.7", "over"), "error:Too many new callback tunnels from 192.0.2.7: at most 20 a second");
  EXPECT_EQ(registry->TunnelCount(), 0u);
  EXPECT_EQ(OpenAndClose("198.51.100.9", "other"), Created("cb")) << "another address has its own bucket";
  for (int i = 0; i < 150; ++i) ASSERT_EQ(OpenAndClose("127.0.0.1", "l" + std::to_string(i)), Created("cb"));

  // At 20 a second, 500 ms gives back 0.5 × 20 = 10 openings, so the eleventh fails.
  clock.Advance(500ms);  // ten come back
  for (int i = 0; i < 10; ++i) EXPECT_EQ(OpenAndClose("192.0.2.7", "u" + std::to_string(i)), Created("cb")) << i;
  EXPECT_NE(OpenAndClose("192.0.2.7", "u10"), Created("cb"));
}

// The attack: one address opens and closes more tunnels than the grace
// records hold, then claims the victim's freed id with its own token.
class GraceChurn : public TunnelChurn {
protected:
  GraceChurn() : TunnelChurn(0) {}  // no rate limit: the records alone must hold
};

TEST_F(GraceChurn, OneAddressesChurnCannotWipeAnothersReservedId) {
  for (const std::string victimAddress : {"192.0.2.7", "127.0.0.1"}) {
    SCOPED_TRACE(victimAddress);
    const std::string victim = "victim-" + victimAddress;
    ASSERT_EQ(OpenAndClose(victimAddress, victim, "owner"), Created("cb"));
    // Another address opens and closes 10001 tunnels with one token, each leaving a record.
    for (int i = 0; i < 10001; ++i)
      ASSERT_EQ(OpenAndClose("198.51.100.9", "churn" + std::to_string(i), "attacker"), Created("cb")) << i;
    clock.Advance(1s);
    link = From("198.51.100.9");
    // That token is refused for the victim's id, which the owner's token from the victim's address
    // still gets back below.
    EXPECT_EQ(FirstConsume(victim, "cb", "PelmUpdate", "", "attacker")->Text(), "error:PelmUpdate:" + victim);
    link = From(victimAddress);
    EXPECT_EQ(FirstConsume(victim, "cb", "PelmUpdate", "", "owner")->Text(), Created("cb"));
  }
  // The churning address still keeps its own newest records.
  link = From("198.51.100.9");
  // churn10000, the newest of the 10001, is still reserved, so a different token is refused for
  // it.
  EXPECT_EQ(FirstConsume("churn10000", "cb", "PelmUpdate", "", "someone")->Text(), "error:PelmUpdate:churn10000");
}

// AddressRate(2, 3) refills two a second up to three held: three Takes at t0 pass and the fourth
// fails; 500 ms later, 0.5 × 2 = 1 is back; at 10 s the refill would be 19 but stops at three.
TEST(AddressRate, RefillsAtItsRateUpToTheBurstAndForgetsFullBuckets) {
  remoting::AddressRate rate(2, 3);
  const auto t0 = Clock::time_point{};
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(rate.Take("a", t0)) << i;
  EXPECT_FALSE(rate.Take("a", t0));
  EXPECT_TRUE(rate.Take("a", t0 + 500ms));
  EXPECT_FALSE(rate.Take("a", t0 + 500ms));
  EXPECT_TRUE(rate.Take("a", t0 + 10s)) << "back to the burst, not beyond";
  EXPECT_TRUE(rate.Take("a", t0 + 10s));
  EXPECT_TRUE(rate.Take("a", t0 + 10s));
  EXPECT_FALSE(rate.Take("a", t0 + 10s));

  // A sweep over many addresses leaves only the buckets still in use.
  for (int i = 0; i < 5000; ++i) rate.Take("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), t0 + 20s + std::chrono::seconds(i));
  EXPECT_LE(rate.Tracked(), 1024u);
  EXPECT_TRUE(remoting::AddressRate(0, 0).Take("a", t0)) << "a rate of 0 is no limit";
}

}  // namespace
}  // namespace channels_test
