// The discovery responder on loopback: what it answers, from where, to whom,
// and what it leaves unanswered.

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include "HostTestSupport.h"
#include "UdpDiscoveryResponder.h"

namespace {

const QHostAddress kLoopback(QHostAddress::LocalHost);

// A requester on its own loopback port that collects the replies it gets.
class TRequester {
public:
  TRequester() {
    if (!FSocket.bind(kLoopback, 0)) qFatal("cannot bind a requester socket");
  }
  quint16 Port() const { return FSocket.localPort(); }
  void Send(const QByteArray& payload, quint16 port) {
    QCOMPARE_GE(FSocket.writeDatagram(payload, kLoopback, port), 0);
  }
  // Replies received so far (drains the socket).
  QList<QNetworkDatagram>& Replies() {
    while (FSocket.hasPendingDatagrams()) FReplies.append(FSocket.receiveDatagram());
    return FReplies;
  }

private:
  QUdpSocket FSocket;
  QList<QNetworkDatagram> FReplies;
};

}  // namespace

class UdpDiscoveryTest : public QObject {
  Q_OBJECT

  std::shared_ptr<TLogCapture> FLog = TLogCapture::Install();
  std::unique_ptr<TUdpDiscoveryResponder> FResponder;
  QStringList FMessages;
  QString FPortText = QStringLiteral("16000");

  QByteArray ExpectedReply() const { return TUdpDiscoveryResponder::ReplyText("127.0.0.1", FPortText); }

private slots:
  void init() {
    FLog->Clear();
    FMessages.clear();
    FPortText = QStringLiteral("16000");
    FResponder = std::make_unique<TUdpDiscoveryResponder>(
        0, [this] { return FPortText; }, [this](const QString& m) { FMessages.append(m); });
    QVERIFY(FResponder->IsActive());
    QVERIFY(FResponder->Port() != 0);
  }
  void cleanup() { FResponder.reset(); }

  void replyComesFromTheResponderPortWithThePortText_data() {
    QTest::addColumn<QString>("portText");
    QTest::addColumn<QByteArray>("reply");
    // Written out in full: this is the text clients parse.
    QTest::newRow("default") << "16000" << QByteArray("{\"Application\":\"Pelm\",\"Host\":\"127.0.0.1\",\"Port\":\"16000\"}");
    QTest::newRow("operator changed it")
        << "17000" << QByteArray("{\"Application\":\"Pelm\",\"Host\":\"127.0.0.1\",\"Port\":\"17000\"}");
    QTest::newRow("taken as typed")
        << "abc\"" << QByteArray("{\"Application\":\"Pelm\",\"Host\":\"127.0.0.1\",\"Port\":\"abc\"\"}");
    QTest::newRow("non-ASCII as ?") << QString::fromUtf8("16000\u00e9")
                                    << QByteArray("{\"Application\":\"Pelm\",\"Host\":\"127.0.0.1\",\"Port\":\"16000?\"}");
  }
  void replyComesFromTheResponderPortWithThePortText() {
    QFETCH(QString, portText);
    QFETCH(QByteArray, reply);
    FPortText = portText;
    TRequester requester;
    requester.Send("Hello", FResponder->Port());
    QTRY_COMPARE_WITH_TIMEOUT(requester.Replies().size(), 1, 5000);
    const QNetworkDatagram& got = requester.Replies().first();
    QCOMPARE(got.data(), reply);
    QCOMPARE(got.senderPort(), int(FResponder->Port()));
    QCOMPARE(got.senderAddress().toIPv4Address(), kLoopback.toIPv4Address());

    const QString line = "Pelm UDP Sending Response " + QString::fromLatin1(reply) + " to 127.0.0.1:" +
                         QString::number(requester.Port());
    QCOMPARE(FMessages, QStringList{line});
    QVERIFY(FLog->Has("Pelm UDP Received Hello"));
    QVERIFY(FLog->Has(line.toStdString()));
    QVERIFY(FResponder->BroadcastEnabled());
    QVERIFY(FResponder->TimerResetUDP().isActive());
  }

  // Each near miss is logged and left unanswered; the Hello sent after it
  // from the same socket is then the first thing answered.
  void nearMissesAreLoggedAndIgnored_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("logged");
    QTest::newRow("lower case") << QByteArray("hello") << "hello";
    QTest::newRow("upper case") << QByteArray("HELLO") << "HELLO";
    QTest::newRow("line break") << QByteArray("Hello\n") << "Hello\n";
    QTest::newRow("CR LF") << QByteArray("Hello\r\n") << "Hello\r\n";
    QTest::newRow("leading blank") << QByteArray(" Hello") << " Hello";
    QTest::newRow("trailing NUL") << QByteArray("Hello\0", 6) << QString::fromUtf8("Hello\0", 6);
    QTest::newRow("twice") << QByteArray("HelloHello") << "HelloHello";
    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("8 KiB") << QByteArray(8192, 'x') << QString(8192, 'x');
    QTest::newRow("invalid UTF-8") << QByteArray("\xff\xfeHello") << QString::fromUtf8("\xff\xfeHello");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFHello") << QString(QChar(0xFEFF)) + "Hello";
  }
  void nearMissesAreLoggedAndIgnored() {
    QFETCH(QByteArray, payload);
    QFETCH(QString, logged);
    TRequester requester;
    requester.Send(payload, FResponder->Port());
    requester.Send("Hello", FResponder->Port());
    QTRY_COMPARE_WITH_TIMEOUT(requester.Replies().size(), 1, 5000);
    QCOMPARE(requester.Replies().first().data(), ExpectedReply());
    QVERIFY(FLog->Has("Pelm UDP Received " + logged.toStdString()));
    QCOMPARE(FMessages.size(), 1);
    // Nothing else arrives once the Hello has been answered.
    QCoreApplication::processEvents();
    QCOMPARE(requester.Replies().size(), 1);
  }

  void sameSocketTwiceIsAnsweredTwiceAndTheResetIsNotPostponed() {
    TRequester requester;
    requester.Send("Hello", FResponder->Port());
    QTRY_COMPARE_WITH_TIMEOUT(requester.Replies().size(), 1, 5000);
    QTest::qWait(300);
    requester.Send("Hello", FResponder->Port());
    QTRY_COMPARE_WITH_TIMEOUT(requester.Replies().size(), 2, 5000);
    QCOMPARE(requester.Replies().at(1).data(), ExpectedReply());
    QVERIFY(FResponder->TimerResetUDP().isActive());
    // Restarted, it would have about the whole interval left.
    QVERIFY(FResponder->TimerResetUDP().remainingTime() < TUdpDiscoveryResponder::ResetIntervalMs - 150);
  }

  void anotherRequesterIsAnsweredAtOnceAndAfterTheReset() {
    TRequester first;
    TRequester second;
    first.Send("Hello", FResponder->Port());
    QTRY_COMPARE_WITH_TIMEOUT(first.Replies().size(), 1, 5000);
    second.Send("Hello", FResponder->Port());
    QTRY_COMPARE_WITH_TIMEOUT(second.Replies().size(), 1, 5000);
    QVERIFY2(FResponder->TimerResetUDP().isActive(), "answered within the reset interval");
    QCOMPARE(FMessages.size(), 2);

    const quint16 port = FResponder->Port();
    QTRY_VERIFY_WITH_TIMEOUT(!FResponder->TimerResetUDP().isActive(), 10000);
    QVERIFY(FResponder->IsActive());
    QCOMPARE(FResponder->Port(), port);
    second.Send("Hello", port);
    QTRY_COMPARE_WITH_TIMEOUT(second.Replies().size(), 2, 5000);
  }

  void switchedOffItReleasesThePortAndSwitchedOnItAnswersAgain() {
    TRequester requester;
    requester.Send("Hello", FResponder->Port());
    QTRY_COMPARE_WITH_TIMEOUT(requester.Replies().size(), 1, 5000);

    const quint16 port = FResponder->Port();
    FResponder->SetActive(false);
    QVERIFY(!FResponder->IsActive());
    QVERIFY2(!FResponder->TimerResetUDP().isActive(), "a reset must not switch it back on");
    {
      // Nobody listens on the port any more, so nothing can answer there.
      QUdpSocket probe;
      QVERIFY2(probe.bind(QHostAddress::AnyIPv4, port), qPrintable(probe.errorString()));
    }
    FResponder->SetActive(true);
    QVERIFY(FResponder->IsActive());
    QCOMPARE(FResponder->Port(), port);
    requester.Send("Hello", port);
    QTRY_COMPARE_WITH_TIMEOUT(requester.Replies().size(), 2, 5000);
  }

  // More requests than one turn of the event loop handles (64): every one is
  // answered, in order of arrival. 100 fit a socket's default receive buffer
  // (208 KiB; a small datagram on loopback takes one to two KiB of it), so
  // none is lost before the responder reads it.
  void aBurstOfRequestsIsAnsweredInFull() {
    constexpr int burst = 100;
    TRequester requester;
    for (int i = 0; i < burst; ++i) requester.Send("Hello", FResponder->Port());
    QTRY_COMPARE_WITH_TIMEOUT(requester.Replies().size(), burst, 30000);
    QCOMPARE(FMessages.size(), burst);
    for (const QNetworkDatagram& reply : requester.Replies()) QCOMPARE(reply.data(), ExpectedReply());
  }

  // A burst, however long, never leaves the responder deaf: a Hello sent
  // after it is answered. The larger bursts overflow the socket's queue, so
  // the Hello is sent again until the queue has room for it.
  void afterABurstAHelloIsStillAnswered_data() {
    QTest::addColumn<int>("burst");
    QTest::addColumn<QByteArray>("payload");
    for (const int burst : {64, 65, 1000}) {
      QTest::addRow("%d garbage", burst) << burst << QByteArray("x");
      QTest::addRow("%d Hello", burst) << burst << QByteArray("Hello");
    }
  }
  void afterABurstAHelloIsStillAnswered() {
    QFETCH(int, burst);
    QFETCH(QByteArray, payload);
    TRequester flood;
    for (int i = 0; i < burst; ++i) flood.Send(payload, FResponder->Port());
    TRequester requester;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          requester.Send("Hello", FResponder->Port());
          return !requester.Replies().isEmpty();
        }(),
        10000);
    QCOMPARE(requester.Replies().first().data(), ExpectedReply());
  }

  void aPortInUseLeavesItInactiveAndSaysWhy() {
    TUdpDiscoveryResponder second(FResponder->Port(), [] { return QString(); }, [](const QString&) {});
    QVERIFY(!second.IsActive());
    const QString why =
        QStringLiteral("UDP discovery cannot listen on port %1: The bound address is already in use").arg(FResponder->Port());
    QCOMPARE(second.BindError(), why);
    QCOMPARE(FLog->Count("Pelm UDP Server Exception:" + why.toStdString()), 1);
  }
};

PELM_HOST_TEST_MAIN(UdpDiscoveryTest)
#include "udp_discovery_test.moc"
