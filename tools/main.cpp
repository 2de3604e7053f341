// pelm-client: the reference client of the Pelm server, and its bots.

#include <iostream>
#include <string_view>
#include <vector>

#include "BotRunner.h"
#include "ClientOptions.h"
#include "Commands.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  ClientOptions options;
  try {
    options = ParseClientOptions(args);
  } catch (const UsageError& e) {
    // Option errors exit with 2 and print the usage text after the message.
    std::cerr << "pelm-client: " << e.what() << "\n\n" << UsageText();
    return 2;
  }
  if (options.help) {
    std::cout << UsageText();
    return 0;
  }
  try {
    if (options.command == "discover") return RunDiscover(options, std::cout);
    if (options.command == "listen") return RunListen(options, std::cout);
    if (options.command == "bots") return RunBots(options, std::cout);
    // Any command name other than these three goes to RunSingleCall.
    return RunSingleCall(options, std::cout);
  } catch (const UsageError& e) {
    std::cerr << "pelm-client: " << e.what() << '\n';
    return 2;
  } catch (const std::exception& e) {
    // Every other exception ends with exit code 1; a UsageError raised inside a command gives 2
    // without the usage text.
    std::cerr << "pelm-client: " << e.what() << '\n';
    return 1;
  }
}
