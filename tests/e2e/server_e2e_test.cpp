// The real server as clients meet it: started headless on ephemeral ports,
// found by UDP discovery, played over HTTP while a channel consumer listens
// for the broadcasts, and stopped with SIGTERM.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkDatagram>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QUdpSocket>
#include <QtTest>

namespace {

// Starts the real server through QProcess with every port set to 0 and takes the three "name N"
// lines it prints. It then talks to the server as clients would: a UDP discovery datagram, HTTP
// calls under datasnap/rest, and a channel consumer kept pending in FPoll, where each answer
// carries one broadcast. The slots run in declaration order and share the process, the ports and
// the pending poll, so the SIGTERM slot depends on the game slot leaving a consume open. kWaitMs
// limits every wait.
constexpr int kWaitMs = 20000;

// status stays 0 and body stays empty when no answer came in time. A body that is not a JSON
// object also leaves body empty.
struct THttpAnswer {
  int status = 0;
  QJsonObject body;
};

}  // namespace

class ServerEndToEndTest : public QObject {
  Q_OBJECT

  QProcess FServer;
  // Filled from the server's "name N" lines, keyed by name such as "http-port".
  QMap<QString, quint16> FPorts;
  QNetworkAccessManager FHttp;
  // The consume request currently waiting for a broadcast, or null.
  QNetworkReply* FPoll = nullptr;

  QUrl Url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/datasnap/rest/%2").arg(FPorts.value("http-port")).arg(path));
  }

  QNetworkReply* Send(const QByteArray& verb, const QString& path, const QByteArray& body = {}) {
    QNetworkRequest request(Url(path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    return FHttp.sendCustomRequest(request, verb, body);
  }

  // Waits up to kWaitMs for a reply that has not finished yet. On time-out it returns the empty
  // answer, and the reply is not scheduled for deletion.
  static THttpAnswer Finish(QNetworkReply* reply) {
    THttpAnswer answer;
    if (!reply->isFinished()) {
      QSignalSpy finished(reply, &QNetworkReply::finished);
      if (!finished.wait(kWaitMs)) return answer;
    }
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return answer;
  }

  THttpAnswer Call(const QString& path) { return Finish(Send("GET", path)); }

  // The browser client's later consume: the answer to the previous message
  // as the body, an empty channel and callback id.
  void StartPoll() { FPoll = Send("POST", "DSAdmin/ConsumeClientChannel//mgr-e2e///tok-e2e/", "true"); }

  // Completes the pending consume and starts the next one at once, so a consumer is waiting for
  // the following broadcast. It answers result[0].broadcast[0]; a missing part gives an undefined
  // value that fails the caller's comparison.
  QJsonValue NextBroadcast() {
    const THttpAnswer answer = Finish(FPoll);
    FPoll = nullptr;
    StartPoll();
    return answer.body.value("result").toArray().at(0).toObject().value("broadcast").toArray().at(0);
  }

private slots:
  void initTestCase() {
    FServer.setProgram(QStringLiteral(PELM_SERVER_PATH));
    FServer.setArguments({"--headless", "--http-port", "0", "--tcp-port", "0", "--udp-port", "0"});
    FServer.setProcessChannelMode(QProcess::SeparateChannels);
    FServer.start();
    QVERIFY2(FServer.waitForStarted(kWaitMs), qPrintable(FServer.errorString()));
    // Each retry reads only whole lines; a two-word line is taken as a port name and number, and
    // the wait ends once three ports are known.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          while (FServer.canReadLine()) {
            const QStringList words = QString::fromUtf8(FServer.readLine()).trimmed().split(' ');
            // toUShort answers 0 for a word that is not a number, which the checks below reject.
            if (words.size() == 2) FPorts.insert(words[0], words[1].toUShort());
          }
          return FPorts.size() == 3;
        }(),
        kWaitMs);
    QVERIFY(FPorts.value("http-port") != 0);
    QVERIFY(FPorts.value("udp-port") != 0);
  }

  void discoveryNamesTheHttpPort() {
    QUdpSocket client;
    QVERIFY(client.bind(QHostAddress::LocalHost, 0));
    // The reply must come from the discovery port itself and name the HTTP port as a string.
    client.writeDatagram("Hello", QHostAddress::LocalHost, FPorts.value("udp-port"));
    QTRY_VERIFY_WITH_TIMEOUT(client.hasPendingDatagrams(), kWaitMs);
    const QNetworkDatagram reply = client.receiveDatagram();
    QCOMPARE(reply.senderPort(), int(FPorts.value("udp-port")));
    const QJsonObject found = QJsonDocument::fromJson(reply.data()).object();
    QCOMPARE(found.value("Application").toString(), QStringLiteral("Pelm"));
    QCOMPARE(found.value("Host").toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(found.value("Port").toString(), QString::number(FPorts.value("http-port")));
  }

  void playWithAListeningClient() {
    // The first consume names the channel and callback id, and the server answers that the
    // callback was created.
    const THttpAnswer created = Call("DSAdmin/ConsumeClientChannel/PelmUpdate/mgr-e2e/cb-e2e//tok-e2e//");
    QCOMPARE(created.status, 200);
    QCOMPARE(QJsonDocument(created.body).toJson(QJsonDocument::Compact),
             QByteArray("{\"result\":[{\"invoke\":[\"cb-e2e\",{\"created\":true},1]}]}"));
    StartPoll();

    // Registrations answer the seat ids "0" and "1" in order, and each one is followed by a
    // broadcast.
    QCOMPARE(Call("TServerMethods1/RegisterPlayer/Ann/client-a").body.value("result").toArray().at(0).toString(),
             QStringLiteral("0"));
    QCOMPARE(NextBroadcast().toString(), QStringLiteral("updateneeded"));
    QCOMPARE(Call("TServerMethods1/RegisterPlayer/Bob/client-b").body.value("result").toArray().at(0).toString(),
             QStringLiteral("1"));
    QCOMPARE(NextBroadcast().toString(), QStringLiteral("updateneeded"));
    QCOMPARE(Call("TServerMethods1/Deal").body.value("result").toArray().at(0), QJsonValue(true));
    QCOMPARE(NextBroadcast().toString(), QStringLiteral("updateneeded"));

    // Whoever's turn it is leads with the first card of the hand.
    const QJsonObject view = Call("TServerMethods1/PlayerUpdate/Ann").body.value("result").toArray().at(0).toObject();
    const QString current = view.value("currentplayer").toString();
    QVERIFY2(current == "Ann" || current == "Bob", qPrintable(current));
    // The view keys each player as "player" followed by the upper-cased name.
    const QJsonObject player = view.value("player" + current.toUpper()).toObject();
    QCOMPARE(player.value("hand").toObject().value("count").toString(), QStringLiteral("6"));
    const QString card = player.value("hand").toObject().value("cards").toArray().at(0).toObject().value("card").toString();
    const QString id = player.value("id").toString();
    const THttpAnswer played = Call("TServerMethods1/PlayCard/" + id + "/" + card);
    QCOMPARE(played.status, 200);
    // An empty string result means the card was accepted.
    QCOMPARE(played.body.value("result").toArray().at(0).toString(), QString());
    QCOMPARE(NextBroadcast().toString(), QStringLiteral("updateneeded"));

    const QJsonObject after = Call("TServerMethods1/PlayerUpdate/Bob").body.value("result").toArray().at(0).toObject();
    // After one card is led, one card is in play.
    QCOMPARE(after.value("inplay").toObject().value("count").toString(), QStringLiteral("1"));

    // The stored page, rebuilt after the last change, lists the seats and
    // the listening client.
    const QString page = Call("TServerMethods1/ServerStatus").body.value("result").toArray().at(0).toString();
    QVERIFY(page.startsWith("<html>"));
    QVERIFY(page.contains("Ann"));
    QVERIFY(page.contains("Bob"));
    QVERIFY(page.contains("PelmUpdate"));
    QVERIFY(page.contains("cb-e2e"));

    // A PlayCard for id 7, which neither registration returned, must answer 500 with an error
    // member.
    const THttpAnswer failed = Call("TServerMethods1/PlayCard/7/1");
    QCOMPARE(failed.status, 500);
    QVERIFY(failed.body.contains("error"));
  }

  // Runs last: SIGTERM with a consumer still waiting ends the process cleanly.
  void sigtermStopsTheServerCleanly() {
    // Depends on playWithAListeningClient having left a consume pending.
    QVERIFY(FPoll != nullptr);
    FServer.terminate();
    QVERIFY2(FServer.waitForFinished(kWaitMs), "the server did not end after SIGTERM");
    QCOMPARE(FServer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(FServer.exitCode(), 0);
    // The pending consume must finish once the server has gone, rather than hang.
    QTRY_VERIFY_WITH_TIMEOUT(FPoll->isFinished(), kWaitMs);
    // Standard error is read only after exit, so it holds the whole log of the run.
    const QByteArray log = FServer.readAllStandardError();
    QVERIFY(log.contains("PelmServer broadcast sent channel PelmUpdate message \"updateneeded\""));
    QVERIFY(log.contains("Broadcasting update needed"));
  }

  // Kills the server only when an earlier slot failed before it was terminated.
  void cleanupTestCase() {
    if (FServer.state() != QProcess::NotRunning) {
      FServer.kill();
      FServer.waitForFinished(kWaitMs);
    }
  }
};

// No GUI is needed; the test main still runs the event loop that the network classes and
// QSignalSpy waits use.
QTEST_GUILESS_MAIN(ServerEndToEndTest)
#include "server_e2e_test.moc"
