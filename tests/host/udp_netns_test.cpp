// A requester on a second network is answered with the address of the
// interface that leads to it. The second network is a pair of virtual
// Ethernet ends, one of them moved into a network namespace of its own, with
// the requester run inside that namespace. Needs root and iproute2.

#include <unistd.h>

#include <QProcess>
#include <QStandardPaths>

#include "HostTestSupport.h"
#include "UdpDiscoveryResponder.h"

namespace {

bool RunIp(const QStringList& arguments, QString* error = nullptr) {
  QProcess ip;
  ip.start(QStringLiteral("ip"), arguments);
  if (!ip.waitForFinished(10000) || ip.exitStatus() != QProcess::NormalExit || ip.exitCode() != 0) {
    if (error) *error = "ip " + arguments.join(' ') + ": " + QString::fromLocal8Bit(ip.readAllStandardError()).trimmed();
    return false;
  }
  return true;
}

// A namespace joined to ours by a veth pair: ours is HostAddress, theirs
// PeerAddress, on a /30 of their own.
class TSecondNetwork {
public:
  TSecondNetwork() {
    const QString tag = QString::number(::getpid() % 100000);
    FNamespace = "pelmtest" + tag;
    FHostLink = "pelmh" + tag;
    const QString peerLink = "pelmp" + tag;
    const int third = static_cast<int>(::getpid() % 250) + 1;
    HostAddress = QStringLiteral("10.231.%1.1").arg(third);
    PeerAddress = QStringLiteral("10.231.%1.2").arg(third);
    BroadcastAddress = QStringLiteral("10.231.%1.3").arg(third);

    FReady = RunIp({"netns", "add", FNamespace}, &Error) &&
             RunIp({"link", "add", FHostLink, "type", "veth", "peer", "name", peerLink}, &Error) &&
             RunIp({"link", "set", peerLink, "netns", FNamespace}, &Error) &&
             RunIp({"addr", "add", HostAddress + "/30", "broadcast", BroadcastAddress, "dev", FHostLink}, &Error) &&
             RunIp({"link", "set", FHostLink, "up"}, &Error) &&
             RunIp({"netns", "exec", FNamespace, "ip", "addr", "add", PeerAddress + "/30", "broadcast", BroadcastAddress,
                    "dev", peerLink},
                   &Error) &&
             RunIp({"netns", "exec", FNamespace, "ip", "link", "set", peerLink, "up"}, &Error) &&
             RunIp({"netns", "exec", FNamespace, "ip", "link", "set", "lo", "up"}, &Error);
  }
  ~TSecondNetwork() {
    RunIp({"link", "del", FHostLink});
    RunIp({"netns", "del", FNamespace});
  }
  bool Ready() const { return FReady; }
  const QString& Namespace() const { return FNamespace; }

  QString HostAddress;
  QString PeerAddress;
  QString BroadcastAddress;
  QString Error;

private:
  QString FNamespace;
  QString FHostLink;
  bool FReady = false;
};

}  // namespace

class UdpSecondNetworkTest : public QObject {
  Q_OBJECT

  std::shared_ptr<TLogCapture> FLog = TLogCapture::Install();
  std::unique_ptr<TSecondNetwork> FNetwork;
  QString FSkipReason;

public:
  bool Skipped() const { return !FSkipReason.isEmpty(); }

private slots:
  void initTestCase() {
    if (::geteuid() != 0) {
      FSkipReason = "needs root to create a network namespace";
    } else if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty()) {
      FSkipReason = "iproute2 (ip) is not installed";
    } else {
      FNetwork = std::make_unique<TSecondNetwork>();
      if (!FNetwork->Ready()) FSkipReason = "cannot create a second network here: " + FNetwork->Error;
    }
  }
  void cleanupTestCase() { FNetwork.reset(); }

  // Clients as a rule broadcast their Hello; the reply is the same.
  void aRequesterOnTheSecondNetworkGetsThatInterfaceAddress_data() {
    QTest::addColumn<bool>("broadcast");
    QTest::newRow("unicast") << false;
    QTest::newRow("broadcast") << true;
  }
  void aRequesterOnTheSecondNetworkGetsThatInterfaceAddress() {
    QFETCH(bool, broadcast);
    if (!FSkipReason.isEmpty()) QSKIP(qPrintable(FSkipReason));
    const TSecondNetwork& network = *FNetwork;
    const QString destination = broadcast ? network.BroadcastAddress : network.HostAddress;

    QStringList messages;
    TUdpDiscoveryResponder responder(
        0, [] { return QStringLiteral("16000"); }, [&](const QString& m) { messages.append(m); });
    QVERIFY(responder.IsActive());

    QProcess requester;
    requester.start(QStringLiteral("ip"), {"netns", "exec", network.Namespace(), QStringLiteral(PELM_UDP_PROBE),
                                            destination, QString::number(responder.Port()), "Hello", "5000"});
    // The responder answers on this thread's event loop while we wait.
    QTRY_VERIFY_WITH_TIMEOUT(requester.state() == QProcess::NotRunning, 15000);
    QCOMPARE(requester.exitCode(), 0);

    const QString output = QString::fromLatin1(requester.readAllStandardOutput()).trimmed();
    const QString expected = network.HostAddress + ":" + QString::number(responder.Port()) +
                             " {\"Application\":\"Pelm\",\"Host\":\"" + network.HostAddress +
                             "\",\"Port\":\"16000\"}";
    QCOMPARE(output, expected);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().contains(" to " + network.PeerAddress + ":"), qPrintable(messages.first()));
  }
};

// Skipped as a whole (not root, no ip, no namespace): the exit status ctest
// reports as skipped, so that a green run without this test shows.
constexpr int kSkippedExitCode = 77;

int main(int argc, char** argv) {
  PelmApplication app(argc, argv);
  app.setAttribute(Qt::AA_Use96Dpi, true);
  UdpSecondNetworkTest test;
  const int failures = QTest::qExec(&test, argc, argv);
  return failures == 0 && test.Skipped() ? kSkippedExitCode : failures;
}
#include "udp_netns_test.moc"
