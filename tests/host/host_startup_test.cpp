// Start-up with a port that cannot be bound: the operator is told in the
// window, and the service still runs on the other transport.

#include <QLineEdit>
#include <QListWidget>
#include <QTcpServer>
#include <QTcpSocket>

#include "FormUnitPelmServer.h"
#include "MessageList.h"
#include "HostTestSupport.h"
#include "PelmHost.h"

class HostStartupTest : public QObject {
  Q_OBJECT

  std::shared_ptr<TLogCapture> FLog = TLogCapture::Install();

private slots:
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
};

PELM_HOST_TEST_MAIN(HostStartupTest)
#include "host_startup_test.moc"
