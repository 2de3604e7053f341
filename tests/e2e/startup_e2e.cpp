// The real server started headless on ports that are taken: without HTTP it
// says why and exits 1 before serving anything; without TCP or UDP it says
// why once per listener and serves on. Only bound ports are announced. On a
// terminal the play address also comes as a QR code, on a pipe it does not.

#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include "QrCode.h"

namespace {

// Upper bound in milliseconds for every wait below: process start and exit, output polling, HTTP
// replies and the terminal read loop.
constexpr int kWaitMs = 20000;

// Empty lines are dropped, so a trailing newline adds no entry; "\r" is not removed here, so
// terminal output must already have been normalized.
QStringList LinesOf(const QByteArray& text) {
  return QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts);
}

// Counts lines holding the text anywhere, so a test can require a message exactly once rather than
// just present.
int CountContaining(const QStringList& lines, const QString& text) {
  int n = 0;
  for (const QString& line : lines) n += line.contains(text) ? 1 : 0;
  return n;
}

// Prefix of the announcement; PlayAddressIn takes what follows it up to the newline.
const QByteArray kPlayLine = "Play in a browser: ";

// The address of the "Play in a browser" line, once the whole line is in.
QByteArray PlayAddressIn(const QByteArray& out) {
  const qsizetype at = out.indexOf(kPlayLine);
  // No announcement yet gives an empty address.
  if (at < 0) return {};
  const qsizetype end = out.indexOf('\n', at);
  // A line whose newline has not arrived counts as absent, so a half-read address is never used
  // and the terminal loop keeps reading.
  if (end < 0) return {};
  // The slice skips the 19-byte prefix and stops before the newline: a line at offset 0 ending at
  // offset 40 yields 40 - 19 = 21 bytes.
  return out.mid(at + kPlayLine.size(), end - at - kPlayLine.size());
}

// Reads what a child on a pseudo-terminal writes until `done` holds or the
// time is up; the terminal's "\r\n" line ends come back as "\n".
template <typename TDone>
QByteArray ReadTerminal(int master, TDone done) {
  QByteArray out;
  QElapsedTimer clock;
  clock.start();
  // `done` is checked before every read, so a predicate already true on the collected text stops
  // the loop at once.
  while (!done(out) && clock.elapsed() < kWaitMs) {
    pollfd ready{master, POLLIN, 0};
    // A 200 ms poll lets the loop see the clock run out even when the child writes nothing; a
    // timeout or poll error just goes round again.
    if (::poll(&ready, 1, 200) <= 0) continue;
    char buffer[4096];
    // A read of 0 or less means end of file or an error on the master side, which stops the loop.
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // the child has gone
    out.append(buffer, n);
    // The replace runs over the whole buffer each pass, so a "\r" ending one chunk and the "\n"
    // starting the next are still joined.
    out.replace("\r\n", "\n");
  }
  // Returns whatever arrived even on timeout, so the caller's checks can print the partial output.
  return out;
}

}  // namespace

// Each private slot is one test case, run in order by the QTest main below. Every case starts the
// server binary at PELM_SERVER_PATH and judges it only by its exit status, its two output streams
// and what it serves.
class StartupEndToEndTest : public QObject {
  Q_OBJECT

  static void Launch(QProcess& server, const QStringList& arguments) {
    // Every launch adds --headless ahead of the case's own arguments; separate channels keep the
    // announcements on standard output apart from the errors on standard error.
    server.setProgram(QStringLiteral(PELM_SERVER_PATH));
    server.setArguments(QStringList{"--headless"} + arguments);
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.start();
    QVERIFY2(server.waitForStarted(kWaitMs), qPrintable(server.errorString()));
  }

private slots:
  void aTakenHttpPortIsOneErrorAndExitOne() {
    QTcpServer squatter;
    // Port 0 lets the system choose a free port; the squatter keeps listening, so the server's
    // HTTP bind to that port fails.
    QVERIFY(squatter.listen(QHostAddress::AnyIPv4, 0));
    const QString port = QString::number(squatter.serverPort());

    QProcess server;
    // TCP and UDP get port 0 so that only the HTTP bind can collide.
    Launch(server, {"--http-port", port, "--tcp-port", "0", "--udp-port", "0"});
    QVERIFY(server.waitForFinished(kWaitMs));
    // A normal exit with code 1, not a crash, is the expected failure.
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 1);

    const QStringList errors = LinesOf(server.readAllStandardError());
    const QString why = "pelm-server: HTTP service cannot listen on port " + port + ": Address already in use";
    QVERIFY2(errors.contains(why), qPrintable(errors.join('\n')));
    // The port appears on one line only, so the error is not repeated in other forms.
    QCOMPARE(CountContaining(errors, "port " + port), 1);
    QCOMPARE(server.readAllStandardOutput(), QByteArray());  // no listener announced
  }

  // A port option that is not a port number ends the server before it
  // binds anything: one line on standard error, exit status 2.
  void aMalformedPortOptionIsOneErrorAndExitTwo_data() {
    // Each row names an option without its dashes and the bad value to give it.
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("value");
    QTest::newRow("http letters") << "http-port" << "16k";
    QTest::newRow("tcp too large") << "tcp-port" << "65536";
    // The empty row checks that an empty value is refused rather than read as a number.
    QTest::newRow("udp empty") << "udp-port" << "";
  }
  void aMalformedPortOptionIsOneErrorAndExitTwo() {
    QFETCH(QString, option);
    QFETCH(QString, value);
    QStringList arguments{"--http-port", "0", "--tcp-port", "0", "--udp-port", "0"};
    // Overwrites the value after the named option in the default list; for "tcp-port",
    // "--tcp-port" is at index 2, so index 3 becomes "65536".
    arguments[arguments.indexOf("--" + option) + 1] = value;

    QProcess server;
    Launch(server, arguments);
    QVERIFY(server.waitForFinished(kWaitMs));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 2);
    const QStringList errors = LinesOf(server.readAllStandardError());
    // The value is quoted in the message, so the empty row must end in got "".
    const QString why = "pelm-server: --" + option + " expects a port number 0..65535, got \"" + value + "\"";
    QVERIFY2(errors.contains(why), qPrintable(errors.join('\n')));
    // Any line mentioning "port" counts, so the error must be the only such line on standard
    // error.
    QCOMPARE(CountContaining(errors, "port"), 1);
    QCOMPARE(server.readAllStandardOutput(), QByteArray());
  }

  void takenTcpAndUdpPortsAreSaidOnceAndHttpServesOn() {
    QTcpServer tcpSquatter;
    QVERIFY(tcpSquatter.listen(QHostAddress::AnyIPv4, 0));
    QUdpSocket udpSquatter;
    // DontShareAddress keeps the server from binding the same UDP port through address reuse.
    QVERIFY(udpSquatter.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
    const QString tcpPort = QString::number(tcpSquatter.serverPort());
    const QString udpPort = QString::number(udpSquatter.localPort());

    QProcess server;
    Launch(server, {"--http-port", "0", "--tcp-port", tcpPort, "--udp-port", udpPort});
    QByteArray out;
    // The expression is re-run on each try, appending any newly arrived output, until the HTTP
    // announcement shows up.
    QTRY_VERIFY_WITH_TIMEOUT((out += server.readAllStandardOutput()).contains("http-port "), kWaitMs);
    // Takes the number after "http-port " up to the end of its line; toUShort gives 0 on bad text,
    // which the next check rejects.
    const quint16 httpPort = QString::fromUtf8(out).section("http-port ", 1).section('\n', 0, 0).toUShort();
    QVERIFY(httpPort != 0);

    QNetworkAccessManager http;
    QNetworkReply* reply = http.get(QNetworkRequest(
        QUrl(QStringLiteral("http://127.0.0.1:%1/datasnap/rest/TServerMethods1/Players").arg(httpPort))));
    // QTRY spins the event loop, which the network manager needs to complete the request.
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kWaitMs);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    // A served request shows HTTP still works after the other two listeners failed.
    QVERIFY(reply->readAll().startsWith("{\"result\":["));
    reply->deleteLater();

    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    QVERIFY(server.waitForFinished(kWaitMs));
    QCOMPARE(server.exitCode(), 0);
    // Output written between the last read and the exit is collected too before the announcement
    // lines are checked.
    out += server.readAllStandardOutput();
    const QStringList errors = LinesOf(server.readAllStandardError());
    QCOMPARE(CountContaining(errors, "TCP transport cannot listen on port " + tcpPort + ": Address already in use"), 1);
    // Only the text up to ": " is fixed for UDP; the reason after it is not checked.
    QCOMPARE(CountContaining(errors, "UDP discovery cannot listen on port " + udpPort + ": "), 1);
    const QStringList announced = LinesOf(out);
    QVERIFY(announced.contains("http-port " + QString::number(httpPort)));
    // Listeners that failed to bind must not be announced.
    QCOMPARE(CountContaining(announced, "tcp-port"), 0);
    QCOMPARE(CountContaining(announced, "udp-port"), 0);
  }

  void aTerminalGetsTheAddressAsAQrCodeAPipeDoesNot() {
    const QByteArray program = PELM_SERVER_PATH;
    // The argument vector is null-terminated for execv; `program` keeps the path bytes alive while
    // the vector points into them.
    const std::vector<const char*> arguments{program.constData(), "--headless", "--http-port", "0", "--tcp-port",
                                             "0", "--udp-port", "0", nullptr};
    int master = -1;
    // forkpty gives the child a pseudo-terminal as its standard streams, so the server sees a
    // terminal rather than a pipe.
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    QVERIFY(child >= 0);
    // In the child only exec or _exit run; 127 is the exit status if the exec fails.
    if (child == 0) {
      ::execv(arguments[0], const_cast<char* const*>(arguments.data()));
      ::_exit(127);
    }
    // Filled once, the first time the full address line is seen, so the QR text is encoded only
    // once.
    std::string expected;
    const QByteArray out = ReadTerminal(master, [&](const QByteArray& text) {
      const QByteArray address = PlayAddressIn(text);
      // Until the play line is complete, keep reading.
      if (address.isEmpty()) return false;
      if (expected.empty()) expected = remoting::QrHalfBlockText(remoting::EncodeQr(address.toStdString()));
      // Done only when the whole expected QR text has arrived, however many reads it spans.
      return text.contains(QByteArray::fromStdString(expected));
    });
    ::kill(child, SIGTERM);
    // waitpid reaps the child; its status is checked only after the output checks, so a bad output
    // is reported first.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(master);
    // An empty `expected` means the address line never arrived before the time ran out.
    QVERIFY2(!expected.empty(), out.constData());
    // The code comes right under the line with its address.
    const QByteArray line = kPlayLine + PlayAddressIn(out) + "\n";
    QVERIFY2(out.contains(line + QByteArray::fromStdString(expected)), out.constData());
    // The child must end on SIGTERM by a normal exit with status 0, not by the signal.
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    QProcess piped;
    Launch(piped, {"--http-port", "0", "--tcp-port", "0", "--udp-port", "0"});
    QByteArray pipedOut;
    // Reading stops once the full address line has been seen on the pipe.
    QTRY_VERIFY_WITH_TIMEOUT(!PlayAddressIn(pipedOut += piped.readAllStandardOutput()).isEmpty(), kWaitMs);
    ::kill(static_cast<pid_t>(piped.processId()), SIGTERM);
    QVERIFY(piped.waitForFinished(kWaitMs));
    pipedOut += piped.readAllStandardOutput();
    // The play line is the last output, so no QR text follows it on a pipe.
    QVERIFY2(pipedOut.endsWith(kPlayLine + PlayAddressIn(pipedOut) + "\n"), pipedOut.constData());
    // No ESC byte means no terminal escape sequences at all were written to the pipe.
    QVERIFY(!pipedOut.contains('\x1B'));
  }

  void aTrustedProxyThatIsNoAddressIsABadOption() {
    QProcess server;
    // The first proxy is a valid address, so only the second may be named; --no-discovery stands
    // in for a UDP port.
    Launch(server, {"--http-port", "0", "--tcp-port", "0", "--no-discovery", "--trusted-proxy", "127.0.0.1",
                    "--trusted-proxy", "proxy.example"});
    QVERIFY(server.waitForFinished(kWaitMs));
    QCOMPARE(server.exitCode(), 2);
    const QStringList errors = LinesOf(server.readAllStandardError());
    QCOMPARE(CountContaining(errors, "--trusted-proxy: \"proxy.example\" is not an IP address"), 1);
    // Nothing is announced, because the option check ends the server before it binds.
    QCOMPARE(CountContaining(LinesOf(server.readAllStandardOutput()), "http-port"), 0);
  }

  // The mode is announced with the ports, after them, and only when it is on.
  void fairPlayIsAnnouncedWithThePorts() {
    // Two runs of the server, first without and then with --fair-play.
    for (const bool fairPlay : {false, true}) {
      QProcess server;
      QStringList arguments{"--http-port", "0", "--tcp-port", "0", "--udp-port", "0"};
      if (fairPlay) arguments << "--fair-play";
      Launch(server, arguments);
      QByteArray out;
      // The play line marks that start-up output is complete.
      QTRY_VERIFY_WITH_TIMEOUT((out += server.readAllStandardOutput()).contains("Play in a browser"), kWaitMs);
      ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
      QVERIFY(server.waitForFinished(kWaitMs));
      QCOMPARE(server.exitCode(), 0);
      const QStringList lines = LinesOf(out);
      // The mode line must be present exactly when the option was given.
      QCOMPARE(lines.contains("mode fair-play"), fairPlay);
      // The mode line comes after the first line starting with "http-port ".
      if (fairPlay) QVERIFY(lines.indexOf("mode fair-play") > lines.indexOf(QRegularExpression("^http-port .*")));
    }
  }

  // The allocator's caches are bounded from the environment the server
  // starts itself again with: the same process, its options intact, and a
  // bound the operator set is left as it is.
  void theAllocatorCachesAreBoundedInTheSameProcess() {
#ifndef PELM_WITH_TCMALLOC
    // Without the macro the case is skipped and returns here.
    QSKIP("built without tcmalloc");
#endif
    // An empty preset leaves the environment as inherited; "100" stands for a bound the operator
    // set.
    for (const QString& preset : {QString(), QStringLiteral("100")}) {
      QProcess server;
      if (!preset.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TCMALLOC_TRANSFER_NUM_OBJ", preset);
        server.setProcessEnvironment(environment);
      }
      Launch(server, {"--http-port", "0", "--tcp-port", "0", "--udp-port", "0", "--fair-play"});
      QByteArray out;
      QTRY_VERIFY_WITH_TIMEOUT((out += server.readAllStandardOutput()).contains("Play in a browser"), kWaitMs);
      // The variable is read from the running process under the pid QProcess started, so the
      // restart must keep that pid.
      QFile environ(QStringLiteral("/proc/%1/environ").arg(server.processId()));
      QVERIFY(environ.open(QIODevice::ReadOnly));
      // /proc environ is a list of NUL-separated "NAME=value" entries.
      const QList<QByteArray> variables = environ.readAll().split('\0');
      // With no preset the server is expected to set 40; with a preset it must keep the preset,
      // and the entry must appear exactly once.
      const QByteArray expected = "TCMALLOC_TRANSFER_NUM_OBJ=" + (preset.isEmpty() ? QByteArray("40") : preset.toUtf8());
      QCOMPARE(variables.count(expected), 1);
      // The fair-play line shows the options survived the restart.
      QVERIFY(LinesOf(out).contains("mode fair-play"));
      QFile name(QStringLiteral("/proc/%1/comm").arg(server.processId()));
      QVERIFY(name.open(QIODevice::ReadOnly));
      // The process name is still the server's, so the restart ran the same program.
      QCOMPARE(name.readAll().trimmed(), QByteArray("pelm-server"));
      ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
      QVERIFY(server.waitForFinished(kWaitMs));
      QCOMPARE(server.exitCode(), 0);
    }
  }

  // Under systemd both streams are the journal, which also gets every log
  // line through syslog: nothing is written to them a second time, and the
  // lines do reach the log socket.
  void underTheJournalNoLineIsWrittenTwice() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray socketPath = QFile::encodeName(dir.filePath("log"));
    // Non-blocking, so the receive loop at the end stops once every queued datagram has been read.
    const int syslog = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    QVERIFY(syslog >= 0);
    const auto closeSyslog = qScopeGuard([syslog] { ::close(syslog); });
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path plus its terminating NUL must fit in sun_path.
    QVERIFY(static_cast<std::size_t>(socketPath.size()) < sizeof address.sun_path);
    // The copy includes the NUL terminator, hence size + 1.
    std::memcpy(address.sun_path, socketPath.constData(), static_cast<std::size_t>(socketPath.size()) + 1);
    QCOMPARE(::bind(syslog, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const int receiveBuffer = 4 << 20;  // every line of the run, unread until the end
    ::setsockopt(syslog, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    const QString journal = dir.filePath("journal");
    // The journal file is created empty first so its device and inode can be read for
    // JOURNAL_STREAM.
    QFile created(journal);
    QVERIFY(created.open(QIODevice::WriteOnly));
    created.close();
    struct stat status {};
    QCOMPARE(::stat(QFile::encodeName(journal).constData(), &status), 0);
    QTcpServer probe;  // a free port, so that readiness can be seen without the port lines
    QVERIFY(probe.listen(QHostAddress::AnyIPv4, 0));
    const quint16 httpPort = probe.serverPort();
    // Closed so the server can bind the port; readiness is then seen by polling HTTP on it.
    probe.close();

    QProcess server;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // "device:inode" of the file both streams are appended to, so the server sees its streams as
    // that journal.
    environment.insert("JOURNAL_STREAM", QStringLiteral("%1:%2").arg(status.st_dev).arg(status.st_ino));
    // Directs the server's syslog lines to the socket bound above instead of the system one.
    environment.insert("PELM_SYSLOG_SOCKET", QString::fromUtf8(socketPath));
    server.setProcessEnvironment(environment);
    server.setStandardOutputFile(journal, QIODevice::Append);
    // Both streams append to the same file, so anything written to either ends up in it.
    server.setStandardErrorFile(journal, QIODevice::Append);
    Launch(server, {"--http-port", QString::number(httpPort), "--tcp-port", "0", "--udp-port", "0"});
    // Kept for the syslog identifier checked at the end.
    const qint64 pid = server.processId();

    QNetworkAccessManager http;
    const QUrl players(QStringLiteral("http://127.0.0.1:%1/datasnap/rest/TServerMethods1/Players").arg(httpPort));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          QNetworkReply* reply = http.get(QNetworkRequest(players));
          QSignalSpy finished(reply, &QNetworkReply::finished);
          finished.wait(1000);
          // deleteLater frees the reply once control returns to the event loop.
          reply->deleteLater();
          return reply->isFinished() && reply->error() == QNetworkReply::NoError;
        }(),
        kWaitMs);
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    QVERIFY(server.waitForFinished(kWaitMs));
    QCOMPARE(server.exitCode(), 0);

    QFile written(journal);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QStringList lines = LinesOf(written.readAll());
    // No announcement and no log line reached the streams.
    QCOMPARE(CountContaining(lines, "http-port"), 0);
    QCOMPARE(CountContaining(lines, "PelmServer"), 0);

    QStringList records;
    char record[65536];
    // Reads datagrams until recv fails, which on this non-blocking socket means the queue is
    // empty.
    for (ssize_t n; (n = ::recv(syslog, record, sizeof record, 0)) > 0;)
      records << QString::fromUtf8(record, static_cast<int>(n));
    const QString ident = QStringLiteral("pelm-server[%1]: ").arg(pid);
    // Every record must carry the server's name with its pid.
    QVERIFY2(CountContaining(records, ident) == records.size(), qPrintable(records.join('\n')));
    // Start and shutdown are each logged once; 15 is SIGTERM, the signal sent above.
    for (const char* line : {"info::PelmServer Server Started", "info::PelmServer shutting down on signal 15"})
      QVERIFY2(CountContaining(records, ident + line) == 1, qPrintable(records.join(QLatin1Char(10))));
  }
};

// Runs the cases without a GUI application object; the moc include provides the code for Q_OBJECT.
QTEST_GUILESS_MAIN(StartupEndToEndTest)
#include "startup_e2e.moc"
