// The real server started headless on ports that are taken: without HTTP it
// says why and exits 1 before serving anything; without TCP or UDP it says
// why once per listener and serves on. Only bound ports are announced.

#include <sys/stat.h>

#include <csignal>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

namespace {

constexpr int kWaitMs = 20000;

QStringList LinesOf(const QByteArray& text) {
  return QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts);
}

int CountContaining(const QStringList& lines, const QString& text) {
  int n = 0;
  for (const QString& line : lines) n += line.contains(text) ? 1 : 0;
  return n;
}

}  // namespace

class StartupEndToEndTest : public QObject {
  Q_OBJECT

  static void Launch(QProcess& server, const QStringList& arguments) {
    server.setProgram(QStringLiteral(PELM_SERVER_PATH));
    server.setArguments(QStringList{"--headless"} + arguments);
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.start();
    QVERIFY2(server.waitForStarted(kWaitMs), qPrintable(server.errorString()));
  }

private slots:
  void aTakenHttpPortIsOneErrorAndExitOne() {
    QTcpServer squatter;
    QVERIFY(squatter.listen(QHostAddress::AnyIPv4, 0));
    const QString port = QString::number(squatter.serverPort());

    QProcess server;
    Launch(server, {"--http-port", port, "--tcp-port", "0", "--udp-port", "0"});
    QVERIFY(server.waitForFinished(kWaitMs));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 1);

    const QStringList errors = LinesOf(server.readAllStandardError());
    const QString why = "pelm-server: HTTP service cannot listen on port " + port + ": Address already in use";
    QVERIFY2(errors.contains(why), qPrintable(errors.join('\n')));
    QCOMPARE(CountContaining(errors, "port " + port), 1);
    QCOMPARE(server.readAllStandardOutput(), QByteArray());  // no listener announced
  }

  void takenTcpAndUdpPortsAreSaidOnceAndHttpServesOn() {
    QTcpServer tcpSquatter;
    QVERIFY(tcpSquatter.listen(QHostAddress::AnyIPv4, 0));
    QUdpSocket udpSquatter;
    QVERIFY(udpSquatter.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
    const QString tcpPort = QString::number(tcpSquatter.serverPort());
    const QString udpPort = QString::number(udpSquatter.localPort());

    QProcess server;
    Launch(server, {"--http-port", "0", "--tcp-port", tcpPort, "--udp-port", udpPort});
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += server.readAllStandardOutput()).contains("http-port "), kWaitMs);
    const quint16 httpPort = QString::fromUtf8(out).section("http-port ", 1).section('\n', 0, 0).toUShort();
    QVERIFY(httpPort != 0);

    QNetworkAccessManager http;
    QNetworkReply* reply = http.get(QNetworkRequest(
        QUrl(QStringLiteral("http://127.0.0.1:%1/datasnap/rest/TServerMethods1/Players").arg(httpPort))));
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kWaitMs);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QVERIFY(reply->readAll().startsWith("{\"result\":["));
    reply->deleteLater();

    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    QVERIFY(server.waitForFinished(kWaitMs));
    QCOMPARE(server.exitCode(), 0);
    out += server.readAllStandardOutput();
    const QStringList errors = LinesOf(server.readAllStandardError());
    QCOMPARE(CountContaining(errors, "TCP transport cannot listen on port " + tcpPort + ": Address already in use"), 1);
    QCOMPARE(CountContaining(errors, "UDP discovery cannot listen on port " + udpPort + ": "), 1);
    const QStringList announced = LinesOf(out);
    QVERIFY(announced.contains("http-port " + QString::number(httpPort)));
    QCOMPARE(CountContaining(announced, "tcp-port"), 0);
    QCOMPARE(CountContaining(announced, "udp-port"), 0);
  }

  void aTrustedProxyThatIsNoAddressIsABadOption() {
    QProcess server;
    Launch(server, {"--http-port", "0", "--tcp-port", "0", "--no-discovery", "--trusted-proxy", "127.0.0.1",
                    "--trusted-proxy", "proxy.example"});
    QVERIFY(server.waitForFinished(kWaitMs));
    QCOMPARE(server.exitCode(), 2);
    const QStringList errors = LinesOf(server.readAllStandardError());
    QCOMPARE(CountContaining(errors, "--trusted-proxy: \"proxy.example\" is not an IP address"), 1);
    QCOMPARE(CountContaining(LinesOf(server.readAllStandardOutput()), "http-port"), 0);
  }

  // Under systemd both streams are the journal, which also gets every log
  // line through syslog: nothing is written to them a second time.
  void underTheJournalNoLineIsWrittenTwice() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString journal = dir.filePath("journal");
    QFile created(journal);
    QVERIFY(created.open(QIODevice::WriteOnly));
    created.close();
    struct stat status {};
    QCOMPARE(::stat(QFile::encodeName(journal).constData(), &status), 0);
    QTcpServer probe;  // a free port, so that readiness can be seen without the port lines
    QVERIFY(probe.listen(QHostAddress::AnyIPv4, 0));
    const quint16 httpPort = probe.serverPort();
    probe.close();

    QProcess server;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("JOURNAL_STREAM", QStringLiteral("%1:%2").arg(status.st_dev).arg(status.st_ino));
    server.setProcessEnvironment(environment);
    server.setStandardOutputFile(journal, QIODevice::Append);
    server.setStandardErrorFile(journal, QIODevice::Append);
    Launch(server, {"--http-port", QString::number(httpPort), "--tcp-port", "0", "--udp-port", "0"});

    QNetworkAccessManager http;
    const QUrl players(QStringLiteral("http://127.0.0.1:%1/datasnap/rest/TServerMethods1/Players").arg(httpPort));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          QNetworkReply* reply = http.get(QNetworkRequest(players));
          QSignalSpy finished(reply, &QNetworkReply::finished);
          finished.wait(1000);
          reply->deleteLater();
          return reply->isFinished() && reply->error() == QNetworkReply::NoError;
        }(),
        kWaitMs);
    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    QVERIFY(server.waitForFinished(kWaitMs));
    QCOMPARE(server.exitCode(), 0);

    QFile written(journal);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QStringList lines = LinesOf(written.readAll());
    QCOMPARE(CountContaining(lines, "http-port"), 0);
    QCOMPARE(CountContaining(lines, "PelmServer"), 0);
  }
};

QTEST_GUILESS_MAIN(StartupEndToEndTest)
#include "startup_e2e.moc"
