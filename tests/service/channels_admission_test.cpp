// Who may open a tunnel: the caps in all and per client address (loopback
// exempt), a callback on no channel, and the grace during which an ended
// tunnel's id belongs to its token alone.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ChannelsFixture.h"

namespace channels_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::shared_ptr<remoting::ClientLink> From(const std::string& address) {
  return std::make_shared<remoting::ClientLink>(address, address.rfind("127.", 0) == 0);
}

// A clock the test moves by hand, shared with the registry.
struct TestClock {
  std::shared_ptr<std::atomic<Clock::rep>> ticks = std::make_shared<std::atomic<Clock::rep>>(0);
  std::function<Clock::time_point()> Function() const {
    return [ticks = ticks] { return Clock::time_point(Clock::duration(ticks->load())); };
  }
  void Advance(Clock::duration by) { *ticks += by.count(); }
};

remoting::ChannelOptions SmallCaps(const TestClock& clock) {
  remoting::ChannelOptions options;
  options.maxTunnels = 4;
  options.maxTunnelsPerAddress = 2;
  options.now = clock.Function();
  return options;
}

class Admission : public ChannelsFixture {
protected:
  Admission() : ChannelsFixture(SmallCaps(clock)) {}
  static inline TestClock clock;

  std::string Open(const std::string& address, const std::string& manager, const std::string& token = "tok") {
    link = From(address);
    return FirstConsume(manager, manager + "-cb", "PelmUpdate", "", token)->Text();
  }
};

TEST_F(Admission, CapsPerAddressAndInAllLoopbackExemptOnlyFromThePerAddressOne) {
  struct Case {
    std::string address;
    std::string manager;
    std::string answer;  // empty: created
  };
  const std::vector<Case> cases{
      {"192.0.2.7", "a1", ""},
      {"192.0.2.7", "a2", ""},
      {"192.0.2.7", "a3", "error:Too many callback tunnels from 192.0.2.7: at most 2 per address"},
      {"198.51.100.9", "b1", ""},  // another address has its own share
      {"127.0.0.1", "l1", ""},     // loopback: past 2 from one address...
      {"127.0.0.1", "l2", "error:Too many callback tunnels: at most 4 may be open"},  // ...not past the total
  };
  for (const auto& c : cases) {
    const std::string expected = c.answer.empty() ? Created(c.manager + "-cb") : c.answer;
    EXPECT_EQ(Open(c.address, c.manager), expected) << c.address << " " << c.manager;
  }
  EXPECT_EQ(registry->TunnelCount(), 4u) << "a refused consume makes no tunnel";
  EXPECT_EQ(Poll("a3")->Text(), "error::a3");

  // An ended tunnel gives its place back, to its own address and in all.
  link = From("192.0.2.7");
  EXPECT_EQ(Call("CloseClientChannel", {"a1", "tok"})->Text(), "true");
  EXPECT_EQ(Open("192.0.2.7", "a3"), Created("a3-cb"));
  EXPECT_EQ(Open("127.0.0.1", "l2"), "error:Too many callback tunnels: at most 4 may be open");
}

TEST_F(Admission, LoopbackMayOpenManyFromOneAddress) {
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Open("127.0.0.1", "l" + std::to_string(i)), Created("l" + std::to_string(i) + "-cb"));
}

TEST_F(Admission, ACallbackOnNoChannelIsRefused) {
  link = From("192.0.2.7");
  for (const auto& [channel, names] : std::vector<std::pair<std::string, std::string>>{{"", ""}, {"", " , ,"}}) {
    EXPECT_EQ(FirstConsume("m", "cb", channel, names)->Text(),
              "error:A new callback needs a ChannelName or ChannelNames")
        << "'" << names << "'";
  }
  EXPECT_EQ(registry->TunnelCount(), 0u);
  EXPECT_EQ(FirstConsume("m", "cb", "", "PelmUpdate")->Text(), Created("cb")) << "ChannelNames alone will do";
}

// Each way a tunnel ends, then another token and the owner's own try the id.
TEST_F(Admission, AnEndedTunnelsIdIsKeptForItsTokenDuringTheGrace) {
  const std::vector<std::pair<std::string, std::function<void()>>> endings{
      {"closed", [this] { EXPECT_EQ(Call("CloseClientChannel", {"v", "tok"})->Text(), "true"); }},
      {"timed out", [this] { EXPECT_EQ(PollTimeout("v", 0)->Text(), "{\"timeout\":true}"); }},
      {"last callback gone",
       [this] { EXPECT_EQ(Call("UnregisterClientCallback", {"v", "v-cb", "tok"})->Text(), "true"); }},
  };
  for (const auto& [how, end] : endings) {
    SCOPED_TRACE(how);
    ASSERT_EQ(Open("127.0.0.1", "v"), Created("v-cb"));
    end();
    clock.Advance(59s);
    EXPECT_EQ(Open("127.0.0.1", "v", "squatter"), "error:PelmUpdate:v");
    EXPECT_EQ(Open("127.0.0.1", "v"), Created("v-cb")) << "the owner registers again";
    EXPECT_EQ(Call("CloseClientChannel", {"v", "tok"})->Text(), "true");
  }
  // Once the grace is over the id is free for anyone.
  clock.Advance(61s);
  EXPECT_EQ(Open("127.0.0.1", "v", "other"), Created("v-cb"));
}

}  // namespace
}  // namespace channels_test
