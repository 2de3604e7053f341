// Start-up with a port that cannot be bound: the operator is told in the
// window. Without TCP the service still runs on HTTP; without HTTP it is
// shown stopped until the operator starts it on another port. Headless, the
// service starts without the window ever being drawn.

#include <mutex>

#include <QEventLoop>
#include <QLineEdit>
#include <QListWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include "ColorButton.h"
#include "FormUnitPelmServer.h"
#include "MessageList.h"
#include "HostTestSupport.h"
#include "PelmHost.h"
#include "ServerMethodsUnitFMX.h"
#include "uPelmEngine.h"
#include "UdpDiscoveryResponder.h"

class HostStartupTest : public QObject {
  Q_OBJECT

  std::shared_ptr<TLogCapture> FLog = TLogCapture::Install();

private slots:
  // The engine outlives every host: each test starts without the last one's
  // players.
  void cleanup() {
    std::lock_guard<std::recursive_mutex> lock(GameLock);
    GameEngine.ResetGame();
  }

  void aBusyTcpPortIsShownAndHttpStillAnswers() {
    QTcpServer squatter;
    QVERIFY(squatter.listen(QHostAddress::Any, 0));

    THostOptions options;
    options.server.httpPort = 0;
    options.server.tcpPort = squatter.serverPort();
    options.udpPort = 0;
    TPelmHost host(options);
    host.MainWindow().show();

    QVERIFY(!host.Server().StartupError().empty());
    const QString shown = "PelServer Error " + QString::fromStdString(host.Server().StartupError());
    QVERIFY(host.MainWindow().Memo1->Lines().contains(shown));
    QVERIFY(FLog->Has("PelmServer " + shown.toStdString()));
    QVERIFY(host.Server().HttpPort() != 0);
    QCOMPARE(host.MainWindow().EditPort->text(), QString::number(host.Server().HttpPort()));

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, host.Server().HttpPort());
    QVERIFY(client.waitForConnected(10000));
  }

  // Another server on the host holds the discovery port: without discovery
  // this one neither fights for it nor reports it, and the operator may
  // still switch discovery on.
  void withoutDiscoveryNoUdpPortIsTriedUntilTheOperatorAsks() {
    QUdpSocket squatter;
    QVERIFY(squatter.bind(QHostAddress::AnyIPv4, 0));

    THostOptions options;
    options.server.httpPort = 0;
    options.server.tcpPort = 0;
    options.udpPort = squatter.localPort();
    options.discovery = false;
    TPelmHost host(options);
    host.MainWindow().show();

    TUdpDiscoveryResponder& responder = *host.MainWindow().IdUDPServer1;
    QVERIFY(!responder.IsActive());
    QCOMPARE(host.UdpPort(), quint16(0));
    QVERIFY(responder.BindError().isEmpty());
    QVERIFY(host.MainWindow().Memo1->Lines().contains("UDP discovery is off (--no-discovery)"));

    squatter.close();
    responder.SetActive(true);
    QVERIFY(responder.IsActive());
    QCOMPARE(host.UdpPort(), options.udpPort);
  }

  // Headless, the window keeps its messages and the service runs, but no
  // paint is ever made: it would cost every update its drawing for nothing.
  void headlessTheServiceRunsAndNothingIsDrawn() {
    struct PaintCounter : QObject {
      PaintCounter() { qApp->installEventFilter(this); }
      ~PaintCounter() override { qApp->removeEventFilter(this); }
      int paints = 0;
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
      }
    } counter;

    THostOptions options;
    options.server.httpPort = 0;
    options.server.tcpPort = 0;
    options.udpPort = 0;
    options.discovery = false;
    TPelmHost host(options);
    host.Open(/*headless=*/true);

    TFormPelmServer& form = host.MainWindow();
    QVERIFY(host.Server().IsRunning());
    QVERIFY(form.Memo1->Lines().contains("Server Started"));
    TServerMethods1(host.Server()).RegisterPlayer("Ann", "cAnn");
    QVERIFY(WaitIdleUntil([&] { return form.Memo1->Lines().contains("Broadcasting update needed"); }));
    QVERIFY(WaitIdleUntil([&] { return form.ListBoxStatus->count() > 1; }));  // "Current Players", Ann, ...
    QVERIFY(!form.isVisible());
    QCOMPARE(counter.paints, 0);

    form.show();  // the count would see a window that is drawn
    QVERIFY(WaitIdleUntil([&] { return counter.paints > 0; }));
  }

  void aBusyHttpPortShowsStoppedUntilAnotherPortIsChosen() {
    QTcpServer squatter;
    QVERIFY(squatter.listen(QHostAddress::AnyIPv4, 0));
    const quint16 taken = squatter.serverPort();

    THostOptions options;
    options.server.httpPort = taken;
    options.server.tcpPort = 0;
    options.udpPort = 0;
    TPelmHost host(options);
    TFormPelmServer& form = host.MainWindow();
    form.show();

    const QString why = QStringLiteral("HTTP service cannot listen on port %1: Address already in use").arg(taken);
    QCOMPARE(QString::fromStdString(host.Server().StartupError()), why);
    QCOMPARE(form.Memo1->Lines(), QStringList{"PelServer Error " + why});  // never "Server Started"
    QVERIFY(!host.Server().IsRunning());
    QCOMPARE(host.Server().TcpPort(), 0);  // nothing serves without HTTP
    QTRY_COMPARE_WITH_TIMEOUT(form.ColorButtonServer->Color(), TFormPelmServer::ColorStopped, 5000);
    QVERIFY(WaitIdleUntil([&] { return form.EditPort->isEnabled() && form.ButtonStart->isEnabled(); }));
    QCOMPARE(form.EditPort->text(), QString::number(taken));

    form.EditPort->setText(QStringLiteral("16k"));
    QTest::mouseClick(form.ColorButtonServer, Qt::LeftButton);
    QCOMPARE(form.Memo1->Line(0), QStringLiteral("PelServer Error Port \"16k\" is not a port number 0..65535"));
    QVERIFY(!host.Server().IsRunning());

    form.EditPort->setText(QStringLiteral("0"));
    QTest::mouseClick(form.ColorButtonServer, Qt::LeftButton);
    QCOMPARE(form.Memo1->Line(0), QStringLiteral("Server Started"));
    const quint16 bound = host.Server().HttpPort();
    QVERIFY(bound != 0 && bound != taken);
    QCOMPARE(form.EditPort->text(), QString::number(bound));
    QTRY_COMPARE_WITH_TIMEOUT(form.ColorButtonServer->Color(), TFormPelmServer::ColorRunning, 5000);
    QVERIFY(WaitIdleUntil([&] { return !form.EditPort->isEnabled(); }));

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, bound);
    QVERIFY(client.waitForConnected(10000));
  }
};

PELM_HOST_TEST_MAIN(HostStartupTest)
#include "host_startup_test.moc"
