/*
 * Turns the command line into a TCommandLine. Ports, counts and trusted proxy addresses are
 * checked one by one, and each falls back to the default already in THostOptions when its option
 * is absent. An invalid value prints the program name, the option's first name and the offending
 * text on stderr, then exits with status 2 before the application runs. ChoosePlatform runs
 * earlier still, on the raw argv, because the Qt platform must be chosen before the application
 * object is built.
 */
#include "HostOptions.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <QCommandLineParser>
#include <QCoreApplication>

#include "uPelmEngine.h"
#include "ClientAddress.h"

namespace {

// toUInt rejects negatives and non-numbers, and values past 65535 do not fit 16 bits. For example
// "70000" parses but exits with status 2, while "0" is accepted and means any free port.
std::uint16_t PortValue(const QCommandLineParser& parser, const QCommandLineOption& option,
                        std::uint16_t fallback) {
  // An absent option returns the caller's fallback; the default text declared on the option is not
  // parsed here.
  if (!parser.isSet(option)) return fallback;
  bool ok = false;
  const uint value = parser.value(option).toUInt(&ok);
  if (!ok || value > 65535) {
    std::fprintf(stderr, "%s: --%s expects a port number 0..65535, got \"%s\"\n",
                 qPrintable(QCoreApplication::applicationName()), qPrintable(option.names().first()),
                 qPrintable(parser.value(option)));
    std::exit(2);
  }
  return static_cast<std::uint16_t>(value);
}

// A whole number from 0 to AMax, else the error and exit status 2.
int CountValue(const QCommandLineParser& parser, const QCommandLineOption& option, int fallback, uint AMax,
               const char* what) {
  if (!parser.isSet(option)) return fallback;
  bool ok = false;
  const uint value = parser.value(option).toUInt(&ok);
  if (!ok || value > AMax) {
    std::fprintf(stderr, "%s: --%s expects %s 0..%u, got \"%s\"\n", qPrintable(QCoreApplication::applicationName()),
                 qPrintable(option.names().first()), what, AMax, qPrintable(parser.value(option)));
    std::exit(2);
  }
  // The value is at most AMax, and for the maxima used here (MaxPlayers, 600000) that fits an int.
  return static_cast<int>(value);
}

std::vector<boost::asio::ip::address> ProxyAddresses(const QCommandLineParser& parser,
                                                     const QCommandLineOption& option) {
  std::vector<boost::asio::ip::address> addresses;
  // values() yields one entry per occurrence, so the option may be repeated. With no occurrence
  // the list stays empty, and the X-Forwarded-For header is then ignored.
  for (const QString& value : parser.values(option)) {
    try {
      addresses.push_back(remoting::TrustedProxies::ParseAddress(value.toStdString()));
    } catch (const std::invalid_argument& e) {
      std::fprintf(stderr, "%s: --%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                   qPrintable(option.names().first()), e.what());
      std::exit(2);
    }
  }
  return addresses;
}

}  // namespace

void ChoosePlatform(int argc, char** argv) {
  // Starts at 1 to skip the program name and needs an exact match, so a form such as
  // "--headless=1" does not count. The help and version runs are included so they can print
  // without a display.
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--headless") == 0 || std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0 ||
        std::strcmp(arg, "--help-all") == 0 ||
        std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-v") == 0) {
      // Must happen before QApplication is constructed; it also overrides any QT_QPA_PLATFORM
      // already set in the environment.
      qputenv("QT_QPA_PLATFORM", "offscreen");
      return;
    }
  }
}

TCommandLine ParseCommandLine() {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Pelm game server"));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption httpPort(QStringLiteral("http-port"),
                                    QStringLiteral("HTTP port of the remote service (0 = any free port)."),
                                    QStringLiteral("port"), QStringLiteral("16000"));
  const QCommandLineOption tcpPort(QStringLiteral("tcp-port"),
                                   QStringLiteral("TCP transport port (0 = any free port)."), QStringLiteral("port"),
                                   QStringLiteral("211"));
  const QCommandLineOption udpPort(QStringLiteral("udp-port"),
                                   QStringLiteral("UDP discovery port (0 = any free port)."), QStringLiteral("port"),
                                   QStringLiteral("15999"));
  const QCommandLineOption headless(QStringLiteral("headless"),
                                    QStringLiteral("Run without a visible window (Qt's offscreen platform)."));
  const QCommandLineOption computerPlayers(
      QStringLiteral("computer-players"), QStringLiteral("Seat this many strong computer players at start-up."),
      QStringLiteral("n"), QStringLiteral("0"));
  const QCommandLineOption computerDelay(QStringLiteral("computer-delay-ms"),
                                         QStringLiteral("Milliseconds a computer player waits before each move."),
                                         QStringLiteral("ms"), QStringLiteral("700"));
  const QCommandLineOption noDiscovery(
      QStringLiteral("no-discovery"),
      QStringLiteral("Do not answer UDP discovery (for every server on a host but one)."));
  const QCommandLineOption trustedProxy(
      QStringLiteral("trusted-proxy"),
      QStringLiteral("A reverse proxy at this address names the client in the last X-Forwarded-For entry; "
                     "repeatable. Without it the header is ignored."),
      QStringLiteral("address"));
  const QCommandLineOption fairPlay(
      QStringLiteral("fair-play"),
      QStringLiteral("Fair play: a seat belongs to whoever took it, and each hand is seen by its owner alone."));
  parser.addOptions({httpPort, tcpPort, udpPort, headless, fairPlay, computerPlayers, computerDelay, noDiscovery,
                     trustedProxy});
  // process() prints --help and --version itself and ends the process; it also exits on unknown
  // options.
  parser.process(*QCoreApplication::instance());

  TCommandLine line;
  line.host.server.httpPort = PortValue(parser, httpPort, line.host.server.httpPort);
  line.host.server.tcpPort = PortValue(parser, tcpPort, line.host.server.tcpPort);
  line.host.udpPort = PortValue(parser, udpPort, line.host.udpPort);
  // Discovery stays on unless --no-discovery is given.
  line.host.discovery = !parser.isSet(noDiscovery);
  line.host.server.trustedProxies = ProxyAddresses(parser, trustedProxy);
  line.headless = parser.isSet(headless);
  // At most MaxPlayers computer players can be seated; 0 seats none.
  line.host.computerPlayers = CountValue(parser, computerPlayers, 0, MaxPlayers, "a number of players");
  // Falls back to the delay already in the server options and accepts 0..600000 ms, up to ten
  // minutes. For example, --computer-delay-ms 1500 gives 1.5 s between moves.
  line.host.server.computerDelay = std::chrono::milliseconds(
      CountValue(parser, computerDelay, static_cast<int>(line.host.server.computerDelay.count()), 600000,
                 "a delay in milliseconds"));
  line.host.server.fairPlay = parser.isSet(fairPlay);
  return line;
}
