/*
 * Turns argv into ClientOptions in one pass. Arguments starting with -- are matched as options by
 * name, and anything else is collected as positional. The first positional is taken as the
 * command, and the rest are checked against that command's fixed argument count. Numeric values go
 * through ParseInteger or ParseSeconds, which reject partial parses and out-of-range values. Every
 * failure is a UsageError, and afterwards a lone --host or --port is completed with a default for
 * the other.
 */
#include "ClientOptions.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <map>

namespace {

// Positional argument count of each command.
const std::map<std::string, std::size_t, std::less<>>& CommandArity() {
  // The count excludes the command itself; a command missing from this map is rejected.
  static const std::map<std::string, std::size_t, std::less<>> arity = {
      {"discover", 0}, {"register", 1}, {"players", 0}, {"state", 1}, {"deal", 0},  {"play", 2},
      {"kill", 3},     {"end", 1},      {"status", 0},  {"listen", 0}, {"bots", 0},
  };
  return arity;
}

long long ParseInteger(std::string_view text, std::string_view what, long long lo, long long hi) {
  long long value = 0;
  // from_chars accepts no leading '+' or whitespace. "12abc" stops partway and fails the end
  // check, and a value beyond long long sets result_out_of_range.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size())
    throw UsageError(std::string(what) + " expects a whole number, got \"" + std::string(text) + "\"");
  // Bounds are inclusive: --port 0 fails because lo is 1, and --port 65535 passes.
  if (value < lo || value > hi)
    throw UsageError(std::string(what) + " must lie between " + std::to_string(lo) + " and " +
                     std::to_string(hi) + ", got " + std::string(text));
  return value;
}

double ParseSeconds(std::string_view text, std::string_view what) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // NaN, infinity, zero and negatives are all rejected; "1.5" is accepted.
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) ||
      value <= 0)
    throw UsageError(std::string(what) + " expects a positive number of seconds, got \"" + std::string(text) +
                     "\"");
  return value;
}

}  // namespace

ClientOptions ParseClientOptions(const std::vector<std::string_view>& argv) {
  ClientOptions o;
  std::vector<std::string_view> positional;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    std::string_view a = argv[i];
    // Help may appear anywhere, yet the loop goes on, so an unknown option later on still throws.
    if (a == "-h" || a == "--help") {
      o.help = true;
      continue;
    }
    // "-x", "-" and a lone "--" count as positional, so "-5" becomes a positional argument rather
    // than an option.
    if (a.size() < 2 || a.substr(0, 2) != "--" || a == "--") {
      positional.push_back(a);
      continue;
    }
    std::string_view name = a;
    std::optional<std::string_view> inlineValue;
    // The --name=value form; "--port=" gives an empty inline value, which ParseInteger rejects.
    if (auto eq = a.find('='); eq != std::string_view::npos) {
      name = a.substr(0, eq);
      inlineValue = a.substr(eq + 1);
    }
    // value() is called only for a recognised option, so an unknown option fails on its name.
    // Without '=' it consumes the next argument even when that argument starts with --.
    auto value = [&]() -> std::string_view {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= argv.size()) throw UsageError(std::string(name) + " needs a value");
      return argv[++i];
    };
    if (name == "--host") {
      o.host = std::string(value());
      if (o.host->empty()) throw UsageError("--host needs a host name or address");
    } else if (name == "--port") {
      o.port = static_cast<std::uint16_t>(ParseInteger(value(), name, 1, 65535));
    } else if (name == "--udp-port") {
      o.udpPort = static_cast<std::uint16_t>(ParseInteger(value(), name, 1, 65535));
    } else if (name == "--timeout") {
      o.timeoutSeconds = ParseSeconds(value(), name);
    } else if (name == "--players") {
      o.players = static_cast<int>(ParseInteger(value(), name, 2, 8));
    } else if (name == "--games") {
      o.games = static_cast<int>(ParseInteger(value(), name, 1, 1000000));
    } else if (name == "--seed") {
      // The uint32 maximum fits in long long, so the whole range can be checked before narrowing.
      o.seed = static_cast<std::uint32_t>(ParseInteger(value(), name, 0, std::numeric_limits<std::uint32_t>::max()));
    } else if (name == "--listeners") {
      o.listeners = static_cast<int>(ParseInteger(value(), name, 0, 5000));
    } else if (name == "--stall-timeout") {
      o.stallSeconds = ParseSeconds(value(), name);
    } else if (name == "--summary") {
      o.summaryPath = std::string(value());
    } else if (name == "--client-id") {
      o.clientId = std::string(value());
    } else {
      throw UsageError("unknown option " + std::string(name));
    }
  }
  // With help set, neither the command nor its argument count is checked, so "--help" alone
  // succeeds.
  if (o.help) return o;
  if (positional.empty()) throw UsageError("no command given");
  o.command = std::string(positional.front());
  auto it = CommandArity().find(o.command);
  if (it == CommandArity().end()) throw UsageError("unknown command \"" + o.command + "\"");
  // positional is non-empty here, so size() - 1 cannot wrap. Example: "play 3" gives "play expects
  // 2 arguments, got 1".
  if (positional.size() - 1 != it->second)
    throw UsageError(o.command + " expects " + std::to_string(it->second) + " argument" +
                     (it->second == 1 ? "" : "s") + ", got " + std::to_string(positional.size() - 1));
  for (std::size_t i = 1; i < positional.size(); ++i) o.args.emplace_back(positional[i]);
  if (o.port && !o.host) o.host = "127.0.0.1";
  if (o.host && !o.port) o.port = 16000;
  return o;
}

std::string UsageText() {
  return R"(usage: pelm-client COMMAND [ARGS] [OPTIONS]

Commands (one remote call each unless said otherwise):
  discover                 broadcast "Hello" and print every server that answers
  register NAME            seat a player; prints the player's id
  players                  the players document
  state NAME               the player update document, indented
  deal                     deal a new game
  play ID CARD             lay a card (attack, throw-in or pass); prints the reason if refused
  kill ID CARD TARGET      beat TARGET on the table with CARD
  end ID                   end the turn (or pick the table up)
  status                   the server's status page
  listen                   open a tunnel on "PelmUpdate" and print every message until interrupted
  bots                     play whole games with bot players

Finding the server (by discovery when neither --host nor --port is given):
  --host H                 server address (port 16000 unless --port)
  --port P                 HTTP port (host 127.0.0.1 unless --host)
  --udp-port U             discovery port (default 15999)
  --timeout S              seconds to wait for discovery answers (default 2)

bots:
  --players N              bot players, 2 to 8 (default 4)
  --games G                games to play (default 1)
  --seed S                 accepted and reported; the bots' rules use no chance
  --listeners L            extra tunnels that only listen (load)
  --stall-timeout S        abandon a game without progress after S seconds (default 30)
  --summary FILE           also write the report as JSON to FILE

register:
  --client-id ID           client identifier sent with the registration (default pelm-client)
)";
}
