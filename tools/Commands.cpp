/*
 * Runs the commands that need no bots: locating the server, discovery, one remote call through
 * PelmApi, and a listen loop on a channel tunnel. LocateServer skips discovery only when both host
 * and port are set, which ParseClientOptions ensures once either one is given. RunListen pairs the
 * tunnel with a thread that waits for signals and shares the tunnel's SessionId. On an interrupt,
 * that thread closes the channel over a second connection, and the parked Poll then returns.
 */
#include "Commands.h"

#include <charconv>
#include <csignal>
#include <iostream>
#include <pthread.h>
#include <random>
#include <sstream>
#include <thread>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "ChannelTunnel.h"
#include "PelmApi.h"

namespace {

std::chrono::milliseconds DiscoveryWait(const ClientOptions& o) {
  // Fractions of a millisecond are truncated: 2.5 s gives 2500 ms.
  return std::chrono::milliseconds(static_cast<long long>(o.timeoutSeconds * 1000));
}

// Unlike the option parser this has no range check; text outside int range fails through ec.
int IntArgument(const std::string& text, const char* what) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size())
    throw UsageError(std::string(what) + " must be a whole number, got \"" + text + "\"");
  return value;
}

std::string Indented(const rapidjson::Value& v) {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 2);
  v.Accept(writer);
  return buffer.GetString();
}

std::string SecondsText(double s) {
  std::ostringstream text;
  text << s;
  return text.str();
}

void PrintReason(std::ostream& out, const std::string& reason) {
  // An empty reason means the server accepted the move.
  out << (reason.empty() ? std::string("accepted") : "refused: " + reason) << '\n';
}

}  // namespace

ServerAddress LocateServer(const ClientOptions& options) {
  if (options.host && options.port) return {*options.host, *options.port};
  // Passing true stops at the first valid answer instead of waiting out the whole timeout.
  auto found = DiscoverServers(options.udpPort, DiscoveryWait(options), true);
  if (found.empty())
    throw std::runtime_error("no server answered discovery on UDP port " + std::to_string(options.udpPort) +
                             " within " + SecondsText(options.timeoutSeconds) + " s; give --host and --port");
  return found.front();
}

int RunDiscover(const ClientOptions& options, std::ostream& out) {
  auto found = DiscoverServers(options.udpPort, DiscoveryWait(options), false);
  for (const auto& s : found) out << s.host << ' ' << s.port << '\n';
  if (found.empty()) {
    std::cerr << "pelm-client: no server answered on UDP port " << options.udpPort << '\n';
    return 1;
  }
  return 0;
}

int RunSingleCall(const ClientOptions& o, std::ostream& out) {
  ServerAddress server = LocateServer(o);
  HttpConnection http(server.host, server.port, std::make_shared<SessionId>());
  PelmApi api(http);
  const auto& a = o.args;
  // ParseClientOptions has already checked each command's argument count, so the indexes into a
  // used below exist.
  if (o.command == "register") {
    out << api.RegisterPlayer(a[0], o.clientId) << '\n';
  } else if (o.command == "players") {
    out << Indented(api.Players().Value()) << '\n';
  } else if (o.command == "state") {
    out << Indented(api.PlayerUpdate(a[0]).Value()) << '\n';
  } else if (o.command == "deal") {
    out << (api.Deal() ? "true" : "false") << '\n';
  } else if (o.command == "play") {
    PrintReason(out, api.PlayCard(IntArgument(a[0], "ID"), IntArgument(a[1], "CARD")));
  } else if (o.command == "kill") {
    PrintReason(out, api.KillCard(IntArgument(a[0], "ID"), IntArgument(a[1], "CARD"), IntArgument(a[2], "TARGET")));
  } else if (o.command == "end") {
    out << (api.EndTurn(IntArgument(a[0], "ID")) ? "true" : "false") << '\n';
  } else if (o.command == "status") {
    out << api.ServerStatus() << '\n';
  } else {
    // discover, listen and bots have their own runners and end up here if passed in.
    throw UsageError("unknown command \"" + o.command + "\"");
  }
  return 0;
}

int RunListen(const ClientOptions& o, std::ostream& out) {
  ServerAddress server = LocateServer(o);
  std::random_device rd;
  // Manager id, callback id and token are drawn at random so that each listen run gets its own
  // tunnel.
  std::string mgr = "listen-" + std::to_string(rd()) + "-" + std::to_string(rd());
  TunnelIdentity id{mgr, "cb-" + mgr, std::to_string(rd()) + std::to_string(rd())};
  auto session = std::make_shared<SessionId>();
  ChannelTunnel tunnel(server.host, server.port, session, id);

  // Interrupts are taken by a thread of their own, which closes the channel
  // the way a client should; the waiting poll then answers "close".
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR2);  // our own wake-up at the end
  // The signals are blocked before the watcher starts, so the new thread inherits the mask and
  // receives them only through sigwait.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::atomic<bool> interrupted{false};
  std::thread watcher([&] {
    int sig = 0;
    sigwait(&signals, &sig);
    // SIGUSR2 comes from this function on its way out, so the watcher returns without closing
    // anything.
    if (sig == SIGUSR2) return;
    interrupted = true;
    // If closing over a fresh connection throws, Abort ends the waiting Poll with an HttpError
    // instead.
    try {
      HttpConnection http(server.host, server.port, session);
      PelmApi(http).CloseClientChannel(id.managerId, id.token);
    } catch (const std::exception&) {
      tunnel.Abort();
    }
  });

  int rc = 0;
  try {
    auto first = tunnel.Open();
    if (first.kind != TunnelMessage::Kind::Created)
      throw std::runtime_error("the server did not create the tunnel: " + first.value);
    std::cerr << "listening on PelmUpdate as " << mgr << " (interrupt to stop)\n";
    while (true) {
      auto msg = tunnel.Poll();
      if (msg.kind == TunnelMessage::Kind::Broadcast || msg.kind == TunnelMessage::Kind::Invoke) {
        if (!msg.channel.empty()) out << '[' << msg.channel << "] ";
        out << msg.value << std::endl;
        continue;
      }
      if (msg.kind == TunnelMessage::Kind::Closed) {
        // A close that no interrupt asked for means the server ended the tunnel, and the exit code
        // becomes 1.
        if (!interrupted) {
          std::cerr << "pelm-client: the server closed the tunnel\n";
          rc = 1;
        }
        break;
      }
      // A timed-out consume just leads to the next poll.
      if (msg.kind == TunnelMessage::Kind::TimedOut) continue;
      throw std::runtime_error("tunnel error: " + msg.value);
    }
  } catch (...) {
    // The watcher must be woken and joined on every path, since destroying a joinable std::thread
    // terminates. An exception after an interrupt, such as the HttpError from Abort, counts as a
    // normal stop.
    pthread_kill(watcher.native_handle(), SIGUSR2);
    watcher.join();
    if (interrupted) return 0;
    throw;
  }
  pthread_kill(watcher.native_handle(), SIGUSR2);
  watcher.join();
  return rc;
}
