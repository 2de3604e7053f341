#pragma once
// The command line of pelm-client: one command, its positional arguments and
// the options shared by every command.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct ClientOptions {
  std::string command;
  std::vector<std::string> args;

  // Where the server is; both unset means "find it by discovery".
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::uint16_t udpPort = 15999;
  double timeoutSeconds = 2.0;  // how long discovery listens for answers

  // bots
  int players = 4;
  int games = 1;
  std::optional<std::uint32_t> seed;
  int listeners = 0;          // extra tunnels that only listen
  double stallSeconds = 30;   // a game without an accepted move for this long is abandoned
  std::string summaryPath;    // machine-readable report, written when set

  std::string clientId = "pelm-client";  // for register
  bool help = false;
};

// Throws UsageError with a message fit for the user.
ClientOptions ParseClientOptions(const std::vector<std::string_view>& argv);
std::string UsageText();
