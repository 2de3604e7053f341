// pelm-server: the program entry. The logging state and the game engine are
// process-wide objects that exist before main() runs; here come, in order,
// the application object, the server module (whose service starts at once),
// the main window with the discovery responder, the hidden status window and
// the event loop. Closing the main window, SIGINT or SIGTERM end the loop and
// everything is taken down in the reverse order.

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "FileLimit.h"
#include "FormUnitPelmServer.h"
#include "HostOptions.h"
#include "JournalOutput.h"
#include "LogSinks.h"
#include "LoggingUnit.h"
#include "MemoryRelease.h"
#include "PelmApplication.h"
#include "PelmHost.h"
#include "PlayAddress.h"
#include "QrCode.h"
#include "ShutdownSignals.h"

namespace {

// One line per listener on standard output, so that scripts and tests
// started with port 0 learn what was chosen; in the journal the log line is
// that line. A listener that could not be bound has had its error line
// already and is not announced.
void AnnouncePort(const char* name, unsigned port) {
  if (port == 0) return;
  static const bool toJournal = IsJournalStream(1);
  if (!toJournal) {
    std::printf("%s %u\n", name, port);
    std::fflush(stdout);
  }
  TLogging::Send("PelmServer " + std::string(name) + " " + std::to_string(port), TLogSeverity::info);
}

// Beside the ports, in the same form: a mode that changes what clients may do.
void AnnounceMode(const char* mode) {
  static const bool toJournal = IsJournalStream(1);
  if (!toJournal) {
    std::printf("mode %s\n", mode);
    std::fflush(stdout);
  }
  TLogging::Send("PelmServer mode " + std::string(mode), TLogSeverity::info);
}

// Everything in one write where the system allows it: a terminal takes one
// write whole, so the log lines that standard error gets from their own
// thread cannot land inside the QR code.
void WriteOut(const std::string& text) {
  std::fflush(stdout);
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// The journal gets the address through the log; a terminal gets it on
// standard output, headless also as a QR code to scan from a phone. A pipe or
// a file gets the line alone: the code's blocks and colours would be noise to
// a script or in a log.
void AnnouncePlayAddress(const std::string& address, bool headless) {
  static const bool toJournal = IsJournalStream(1);
  if (!toJournal) {
    std::string text = "Play in a browser: " + address + "\n";
    if (headless && ::isatty(STDOUT_FILENO) == 1) text += remoting::QrHalfBlockText(remoting::EncodeQr(address));
    WriteOut(text);
  }
  TLogging::Send("PelmServer Play in a browser: " + address, TLogSeverity::info);
}

}  // namespace

int main(int argc, char** argv) {
  TMemoryRelease::BoundCaches(argv);
  // A client that goes away mid-reply must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  if (IsJournalStream(2)) TLogging::SetDebugSink(std::make_shared<NullSinks::Debug>());
  RaiseOpenFileLimit();
  ChoosePlatform(argc, argv);

  PelmApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("pelm-server"));
  QCoreApplication::setApplicationVersion(QStringLiteral(PELM_VERSION));
  const TCommandLine options = ParseCommandLine();

  try {
    TShutdownSignals shutdownSignals;
    QObject::connect(&shutdownSignals, &TShutdownSignals::ShutdownRequested, &app, [](int signal) {
      TLogging::Send("PelmServer shutting down on signal " + std::to_string(signal), TLogSeverity::info);
      QCoreApplication::quit();
    });

    const TMemoryRelease memoryRelease;
    THostOptions hostOptions = options.host;
    hostOptions.requireHttp = options.headless;
    TPelmHost host(hostOptions);
    host.Open(options.headless);
    AnnouncePort("http-port", host.Server().HttpPort());
    AnnouncePort("tcp-port", host.Server().TcpPort());
    AnnouncePort("udp-port", host.UdpPort());  // 0 unless bound
    if (options.host.server.fairPlay) AnnounceMode("fair-play");
    AnnouncePlayAddress(PlayAddress(host.Server().HttpPort()), options.headless);

    return app.exec();
  } catch (const std::exception& e) {
    TLogging::Send(std::string("PelmServer start-up failed: ") + e.what(), e, TLogSeverity::info);
    std::fprintf(stderr, "pelm-server: %s\n", e.what());
    return 1;
  }
}
