// The main window as the operator sees it, on one host for the whole run as
// in the program: start-up, the status list, Deal, Reset, the message list
// bound, the service toggle, hand-overs from other threads and errors that
// escape a handler.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTcpSocket>

#include "ColorButton.h"
#include "FormUnitPelmServer.h"
#include "HandlerGuard.h"
#include "HostTestSupport.h"
#include "MessageList.h"
#include "PelmHost.h"
#include "PlayAddress.h"
#include "QrCode.h"
#include "QrCodeWidget.h"
#include "QtServiceHost.h"
#include "ServerDataModule.h"
#include "UdpDiscoveryResponder.h"
#include "uPelmEngine.h"

namespace {

QStringList Lines(const QListWidget& list) {
  QStringList lines;
  for (int i = 0; i < list.count(); ++i) lines << list.item(i)->text();
  return lines;
}

QStringList Lines(const TMessageList& list) { return list.Lines(); }

void Seat(const QStringList& names) {
  std::lock_guard<std::recursive_mutex> lock(GameLock);
  for (const QString& name : names) GameEngine.AddPlayer(name.toStdString());
}

// "first" directly above "second", wherever they are in the list.
bool Adjacent(const TMessageList& list, const QString& first, const QString& second) {
  const QStringList lines = Lines(list);
  const qsizetype at = lines.indexOf(first);
  return at >= 0 && at + 1 < lines.size() && lines.at(at + 1) == second;
}

QRect InForm(const QWidget* form, const QWidget* control) {
  return QRect(control->mapTo(form, QPoint(0, 0)), control->size());
}

THostOptions EphemeralPorts() {
  THostOptions options;
  options.server.httpPort = 0;
  options.server.tcpPort = 0;
  options.udpPort = 0;
  return options;
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

  std::shared_ptr<TLogCapture> FLog = TLogCapture::Install();
  std::unique_ptr<TPelmHost> FHost;
  TFormPelmServer* Form() { return &FHost->MainWindow(); }

private slots:
  void initTestCase() {
    {
      std::lock_guard<std::recursive_mutex> lock(GameLock);
      GameEngine.ResetGame();
    }
    FHost = std::make_unique<TPelmHost>(EphemeralPorts());
    QVERIFY(DataModuleServer == &FHost->Server());
    QVERIFY(FormPelmServer == Form());
    Form()->show();
  }
  void cleanupTestCase() { FHost.reset(); }
  void init() {
    FLog->Clear();
    std::lock_guard<std::recursive_mutex> lock(GameLock);
    GameEngine.ResetGame();
  }

  // Runs first, while the window is as fresh as the operator sees it.
  void startUpAsTheOperatorSeesIt() {
    QCOMPARE(Form()->windowTitle(), QStringLiteral("Pelm Server"));
    QCOMPARE(Form()->size(), QSize(650, 474));
    QCOMPARE(Lines(*Form()->Memo1), (QStringList{"Server Started", "Server already running"}));
    QCOMPARE(Form()->ColorButtonServer->Color(), QColor(Qt::black));
    QCOMPARE(Form()->ColorButtonUDP->Color(), QColor(Qt::black));
    QCOMPARE(Form()->ListBoxStatus->count(), 0);
    QCOMPARE(Form()->EditPort->text(), QString::number(FHost->Server().HttpPort()));
    QVERIFY(!Form()->ButtonStart->isVisible());
    QVERIFY(!Form()->ButtonStop->isVisible());

    QTRY_COMPARE_WITH_TIMEOUT(Form()->Memo1->Line(0), QStringLiteral("Pelm Engine Initialized"), 10000);
    QCOMPARE(Form()->Memo1->Line(1), QStringLiteral("Server Started"));
    QCOMPARE(Form()->ColorButtonServer->Color(), QColor(0, 128, 0, 255));
    QCOMPARE(Form()->ColorButtonUDP->Color(), QColor(0, 128, 0, 255));
    const int deck = GameEngine.CardDeck().CardsRemaining();
    QCOMPARE(Lines(*Form()->ListBoxStatus),
             (QStringList{"Current Players", "Deck Cards Left " + QString::number(deck), "Cards in play 0",
                          "Boneyard Cards 0"}));
    QVERIFY(!Form()->Timer1.isActive());
    QVERIFY(Form()->TimerStatus.isActive());
    QVERIFY(!GameEngine.StatusText().empty());
  }

  void playersAreToldWhereToJoinBesideTheMessages() {
    const auto showsAddressOf = [this](quint16 port) {
      const std::string address = PlayAddress(port);
      return Form()->LabelPlayAddress->text() == "Players join at " + QString::fromStdString(address) &&
             Form()->QrCodePlayAddress->Matrix().dark == remoting::EncodeQr(address).dark;
    };
    QVERIFY2(showsAddressOf(FHost->Server().HttpPort()), qPrintable(Form()->LabelPlayAddress->text()));
    QVERIFY(Form()->LabelPlayAddress->text().endsWith(":" + QString::number(FHost->Server().HttpPort()) + "/play/"));

    const TQrCodeWidget* code = Form()->QrCodePlayAddress;
    const int side = (code->Matrix().width + 2 * remoting::kQrQuietZone) * code->ModulePixels();
    QCOMPARE(code->size(), QSize(side, side));
    QVERIFY(code->ModulePixels() >= 3);
    QVERIFY(code->isVisible() && Form()->LabelPlayAddress->isVisible());
    // Inside the window, right of the messages and clear of them, the
    // address under both; the message list starts where it always did.
    const QRect memo = InForm(Form(), Form()->Memo1);
    const QRect qr = InForm(Form(), code);
    const QRect label = InForm(Form(), Form()->LabelPlayAddress);
    QVERIFY(Form()->rect().contains(qr) && Form()->rect().contains(label));
    QVERIFY(qr.left() > memo.right() && qr.top() == memo.top());
    QVERIFY(label.top() > memo.bottom() && label.top() > qr.bottom());
    QCOMPARE(memo.left(), InForm(Form(), Form()->Label2).left());
    QVERIFY(memo.width() >= 250);
    QCOMPARE(InForm(Form(), Form()->ListBoxStatus), QRect(8, 192, 169, 273));
    // For a person to look at: the window as drawn, in the test's folder.
    QVERIFY(Form()->grab().save(QStringLiteral("main-window.png")));

    // A service started again on another port: the address follows it.
    QTest::mouseClick(Form()->ColorButtonServer, Qt::LeftButton);
    QVERIFY(!FHost->Server().IsRunning());
    const quint16 before = FHost->Server().HttpPort();
    Form()->EditPort->setText(QStringLiteral("0"));
    QTest::mouseClick(Form()->ColorButtonServer, Qt::LeftButton);
    QVERIFY(FHost->Server().IsRunning());
    QVERIFY(FHost->Server().HttpPort() != before);
    QVERIFY2(showsAddressOf(FHost->Server().HttpPort()), qPrintable(Form()->LabelPlayAddress->text()));
  }

  void dealShowsEveryHandAndTheDeck() {
    Seat({"Ann", "Bob", "Cy"});
    QTest::mouseClick(Form()->ButtonDeal, Qt::LeftButton);
    QCOMPARE(Lines(*Form()->ListBoxStatus),
             (QStringList{"Current Players", "Ann Cards 6", "Bob Cards 6", "Cy Cards 6", "Deck Cards Left 34",
                          "Cards in play 0", "Boneyard Cards 0"}));
    // Rebuilding the status page asks for every player's view, which the
    // engine reports too ("Player Update for ..."): those lines come on top.
    QVERIFY2(Adjacent(*Form()->Memo1, "Dealing cards", "New game dealt"), qPrintable(Lines(*Form()->Memo1).join('|')));
    QVERIFY(FLog->Has("PelmServer broadcast sent channel PelmUpdate message \"updateneeded\""));
    QVERIFY(GameLock.try_lock());  // released again
    GameLock.unlock();
  }

  void resetEmptiesTheSeatsAndAsksEveryoneToRegister() {
    Seat({"Ann", "Bob"});
    QTest::mouseClick(Form()->ButtonReset, Qt::LeftButton);
    QCOMPARE(Form()->Memo1->Line(0), QStringLiteral("Game reset"));
    QCOMPARE(Form()->ListBoxStatus->item(0)->text(), QStringLiteral("Current Players"));
    QVERIFY(Form()->ListBoxStatus->item(1)->text().startsWith("Deck Cards Left "));
    QCOMPARE(FLog->Count("Pelm server reset game"), 1);
    QCOMPARE(FLog->Count("PelmServer broadcast sent channel PelmUpdate message \"registrationneeded\""), 1);
    QVERIFY(!FLog->Has("PelmServer broadcast sent channel PelmUpdate message \"updateneeded\""));
  }

  void theMessageListKeepsTheNewest2000() {
    const int start = Form()->Memo1->count();
    for (int i = start; i < 2001; ++i) Form()->SyncAddMessage("line " + std::to_string(i));
    QCOMPARE(Form()->Memo1->count(), 2001);
    const QString thirdOldest = Form()->Memo1->Line(1998);
    Form()->SyncAddMessage("line 2001");
    QCOMPARE(Form()->Memo1->count(), 2000);
    QCOMPARE(Form()->Memo1->Line(0), QStringLiteral("line 2001"));
    QCOMPARE(Form()->Memo1->Line(1999), thirdOldest);  // the two oldest went
    QVERIFY(FLog->Has("PelmServer line 2001"));
  }

  void theServiceIndicatorStopsAndStartsTheService() {
    const quint16 port = FHost->Server().HttpPort();
    QVERIFY(FHost->Server().IsRunning());
    QVERIFY(WaitIdleUntil([&] { return !Form()->ButtonStart->isEnabled(); }));

    QTest::mouseClick(Form()->ColorButtonServer, Qt::LeftButton);
    QCOMPARE(Form()->Memo1->Line(0), QStringLiteral("Server Stopped"));
    QVERIFY(!FHost->Server().IsRunning());
    QTRY_COMPARE_WITH_TIMEOUT(Form()->ColorButtonServer->Color(), QColor(255, 0, 0, 255), 5000);
    QVERIFY(WaitIdleUntil([&] { return Form()->ButtonStart->isEnabled() && Form()->EditPort->isEnabled(); }));
    QVERIFY(!Form()->ButtonStop->isEnabled());
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY2(!probe.waitForConnected(5000), "nothing listens after Stop");

    QTest::mouseClick(Form()->ColorButtonServer, Qt::LeftButton);
    QCOMPARE(Form()->Memo1->Line(0), QStringLiteral("Server Started"));
    QVERIFY(FHost->Server().IsRunning());
    QTRY_COMPARE_WITH_TIMEOUT(Form()->ColorButtonServer->Color(), QColor(0, 128, 0, 255), 5000);
    QVERIFY(WaitIdleUntil([&] { return !Form()->ButtonStart->isEnabled() && !Form()->EditPort->isEnabled(); }));
    QVERIFY(Form()->ButtonStop->isEnabled());
  }

  void theUdpIndicatorTogglesTheResponder() {
    QTest::mouseClick(Form()->ColorButtonUDP, Qt::LeftButton);
    QVERIFY(!Form()->IdUDPServer1->IsActive());
    QTRY_COMPARE_WITH_TIMEOUT(Form()->ColorButtonUDP->Color(), QColor(255, 0, 0, 255), 5000);
    QTest::mouseClick(Form()->ColorButtonUDP, Qt::LeftButton);
    QVERIFY(Form()->IdUDPServer1->IsActive());
    QTRY_COMPARE_WITH_TIMEOUT(Form()->ColorButtonUDP->Color(), QColor(0, 128, 0, 255), 5000);
  }

  // The engine's listener is called by workers that hold GameLock: it must
  // hand the update over without waiting, and keep each thread's order.
  void updatesFromAWorkerHoldingTheLockAreQueuedInOrder() {
    std::thread worker([] {
      std::lock_guard<std::recursive_mutex> lock(GameLock);
      for (int i = 1; i <= 5; ++i) GameEngine.UpdateCallback()("update " + std::to_string(i));
    });
    worker.join();  // returns although the UI thread has run nothing yet
    QTRY_COMPARE_WITH_TIMEOUT(Form()->Memo1->Line(0), QStringLiteral("update 5"), 5000);
    for (int i = 1; i < 5; ++i) QCOMPARE(Form()->Memo1->Line(i), "update " + QString::number(5 - i));
  }


  // Queued work is gathered into turns of the loop, but work a thread waits
  // for is never left for a later turn, and runs after what was queued
  // before it. Bursts keep coming while the queue gathers.
  void waitedForWorkRunsInOrderWhileQueuedWorkGathers() {
    std::vector<int> ran;  // UI thread only
    std::thread worker([&] {
      auto& host = FormPelmServer->ServiceHost();
      for (int burst = 0; burst < 20; ++burst) {
        for (int i = 0; i < 5; ++i) host.QueueOnUi([&ran, n = burst * 10 + i] { ran.push_back(n); });
        host.RunOnUiAndWait([&ran, n = burst * 10 + 5] { ran.push_back(n); });
      }
    });
    QTRY_VERIFY_WITH_TIMEOUT(!ran.empty() && ran.back() == 195, 10000);
    worker.join();
    std::vector<int> expected;
    for (int burst = 0; burst < 20; ++burst)
      for (int i = 0; i <= 5; ++i) expected.push_back(burst * 10 + i);
    QCOMPARE(ran, expected);
  }
  // A queued notification adds its line at once and has the status list
  // brought up to date before the loop draws anything.
  void aQueuedUpdateRefreshesTheStatusList() {
    std::thread worker([] {
      std::lock_guard<std::recursive_mutex> lock(GameLock);
      GameEngine.AddPlayer("Zed");
    });
    worker.join();
    QTRY_VERIFY_WITH_TIMEOUT(Lines(*Form()->ListBoxStatus).contains("Zed Cards 0"), 5000);
    QCOMPARE(Form()->Memo1->Line(0), QStringLiteral("Player Zed joined"));
  }

  void syncAddMessageFromAWorkerWaitsUntilTheLineIsShown() {
    std::promise<void> done;
    std::thread worker([&] {
      FormPelmServer->SyncAddMessage("from a worker");
      done.set_value();
    });
    auto future = done.get_future();
    QVERIFY(future.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(future.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 5000);
    worker.join();
    QCOMPARE(Form()->Memo1->Line(0), QStringLiteral("from a worker"));
  }

  void anErrorEscapingAHandlerIsLoggedAndTheWindowGoesOn() {
    // A click handler connected the window's way.
    QPushButton button(QStringLiteral("failing"), Form());
    GuardedConnect(&button, &QPushButton::clicked, Form(), [] { throw std::runtime_error("click boom"); });
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(FLog->Count("Form Pelm Server QPushButton click boom"), 1);

    // Work the service queues for the UI thread runs from the event loop
    // itself: the application object catches what it throws.
    std::thread worker([] { FormPelmServer->ServiceHost().QueueOnUi([] { throw std::runtime_error("queued boom"); }); });
    worker.join();
    QTRY_COMPARE_WITH_TIMEOUT(FLog->Count("Form Pelm Server TQtServiceHost queued boom"), 1, 5000);

    Seat({"Ann", "Bob"});
    QTest::mouseClick(Form()->ButtonDeal, Qt::LeftButton);
    QVERIFY(Adjacent(*Form()->Memo1, "Dealing cards", "New game dealt"));
  }

  // The players list's context menu adds a computer player and removes the
  // player of the row it was opened on.
  void playersMenuAddsAndRemovesComputerPlayers() {
    Seat({"Ann"});
    Form()->ButtonDeal->click();  // refreshes the list
    {
      std::lock_guard<std::recursive_mutex> lock(GameLock);
      GameEngine.Players()[0].Cards().Clear();  // between games again
    }
    const auto action = [](QMenu& menu, const QString& text) {
      for (QAction* a : menu.actions())
        if (a->text() == text) return a;
      return static_cast<QAction*>(nullptr);
    };
    auto menu = Form()->PlayersMenu(0);  // the heading
    QVERIFY(action(*menu, "Add computer player") != nullptr);
    QVERIFY(!action(*menu, "Remove")->isEnabled());
    action(*menu, "Add computer player")->trigger();
    QTRY_COMPARE(Lines(*Form()->ListBoxStatus).mid(1, 2), (QStringList{"Ann Cards 0", "Ada Cards 0"}));

    menu = Form()->PlayersMenu(2);
    QVERIFY(action(*menu, "Remove")->isEnabled());
    action(*menu, "Remove")->trigger();
    QTRY_COMPARE(Lines(*Form()->ListBoxStatus).mid(1, 1), QStringList{"Ann Cards 0"});
    QTRY_COMPARE(Lines(*Form()->ListBoxStatus).size(), 5);
  }
  // Runs last: a remote operation whose broadcast waits for the UI thread
  // when the loop has already ended. Taking the host down must release it.
  void shutdownReleasesAnOperationWaitingForTheUiThread() {
    const quint16 port = FHost->Server().HttpPort();
    // Whether the client got a reply or saw its connection end.
    auto released = std::make_shared<std::promise<bool>>();
    std::shared_future<bool> clientDone = released->get_future().share();
    std::thread client([port, released] {
      // A plain blocking client: this thread has no event loop.
      QTcpSocket socket;
      socket.connectToHost(QHostAddress::LocalHost, port);
      bool ended = false;
      if (socket.waitForConnected(10000)) {
        socket.write("GET /datasnap/rest/TServerMethods1/RegisterPlayer/Late/c HTTP/1.1\r\nHost: x\r\n\r\n");
        socket.waitForBytesWritten(10000);
        // Far longer than the watchdog below waits: only a reply or the end
        // of the connection returns in time.
        ended = socket.waitForReadyRead(120000) || socket.error() == QAbstractSocket::RemoteHostClosedError;
      }
      released->set_value(ended);
    });
    // Without turning the event loop, which would serve the hand-over.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Form()->ServiceHost().WaitingThreads() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const int waiting = Form()->ServiceHost().WaitingThreads();

    // A take-down that never comes back cannot be failed from this thread:
    // past 30 s a watchdog fails the whole run, well within ctest's time-out.
    std::promise<void> resetDone;
    std::thread watchdog([back = resetDone.get_future(), clientDone] {
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      const char* why = nullptr;
      if (back.wait_until(limit) != std::future_status::ready) why = "taking the host down did not come back";
      else if (clientDone.wait_until(limit) != std::future_status::ready) why = "the client stayed blocked after the host was taken down";
      if (why) {
        std::fprintf(stderr, "FAIL!  : MainWindowTest::shutdownReleasesAnOperationWaitingForTheUiThread() %s\n", why);
        std::_Exit(EXIT_FAILURE);
      }
    });
    FHost.reset();  // no event is processed from here on
    resetDone.set_value();
    watchdog.join();
    client.join();
    QVERIFY2(clientDone.get(), "the client's connection neither answered nor ended");
    QCOMPARE(waiting, 1);
    QVERIFY(DataModuleServer == nullptr);
    QVERIFY(FormPelmServer == nullptr);
  }

};

PELM_HOST_TEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
