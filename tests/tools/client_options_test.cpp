/*
 * Checks ParseClientOptions, which reads a command line given as string views into a ClientOptions
 * value holding the command, its positional arguments and the option values. Any line it cannot
 * use throws UsageError.
 */
#include <gtest/gtest.h>

#include "ClientOptions.h"

namespace {
// Taking the vector by value lets each test pass a brace list directly.
ClientOptions Parse(std::vector<std::string_view> args) { return ParseClientOptions(args); }
}  // namespace

TEST(ClientOptions, CommandsWithTheirArguments) {
  // Positional arguments keep their order, and options may follow them.
  auto kill = Parse({"kill", "2", "17", "30", "--host", "10.0.0.5"});
  EXPECT_EQ(kill.command, "kill");
  EXPECT_EQ(kill.args, (std::vector<std::string>{"2", "17", "30"}));
  EXPECT_EQ(kill.host, "10.0.0.5");
  EXPECT_EQ(kill.port, 16000);  // the host alone means the default port

  // Both the "--players=6" form and the separate-value form are accepted.
  auto bots = Parse({"bots", "--players=6", "--games", "200", "--seed", "1", "--listeners", "200", "--port", "4000"});
  EXPECT_EQ(bots.players, 6);
  EXPECT_EQ(bots.games, 200);
  EXPECT_EQ(bots.seed, 1u);
  EXPECT_EQ(bots.listeners, 200);
  EXPECT_EQ(bots.host, "127.0.0.1");  // the port alone means this machine
  EXPECT_EQ(bots.port, 4000);

  auto discover = Parse({"discover", "--timeout", "0.5", "--udp-port", "25999"});
  // discover leaves the host unset when --host is not given.
  EXPECT_FALSE(discover.host.has_value());
  EXPECT_DOUBLE_EQ(discover.timeoutSeconds, 0.5);
  EXPECT_EQ(discover.udpPort, 25999);

  // A name may look like anything but an option.
  EXPECT_EQ(Parse({"register", "-Ann-"}).args, (std::vector<std::string>{"-Ann-"}));
  // --help alone, with no command, is accepted.
  EXPECT_TRUE(Parse({"--help"}).help);
}

TEST(ClientOptions, RejectsWhatItCannotUse) {
  // In order: no command, an unknown command, wrong argument counts, options missing a value,
  // ports 0 and 65536, non-numeric values, a zero timeout, player counts 1 and 9, a negative seed,
  // and an unknown option.
  std::vector<std::vector<std::string_view>> bad = {
      {},
      {"fly"},
      {"play", "1"},
      {"state"},
      {"players", "extra"},
      {"players", "--port"},
      {"players", "--port", "0"},
      {"players", "--port", "65536"},
      {"players", "--port", "12ab"},
      {"discover", "--timeout", "0"},
      {"discover", "--timeout", "soon"},
      {"bots", "--players", "1"},
      {"bots", "--players", "9"},
      {"bots", "--games", "0"},
      {"bots", "--seed", "-1"},
      {"bots", "--colour", "red"},
  };
  for (const auto& args : bad) {
    std::string line;
    // The line is rebuilt only to name the failing case in the failure message.
    for (auto a : args) line += std::string(a) + " ";
    EXPECT_THROW(Parse(args), UsageError) << line;
  }
}
