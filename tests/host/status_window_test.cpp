// The status window: opened by the main window, never modal, and showing the
// page as it is at the moment it is shown or refreshed.

#include <QPushButton>
#include <QTextBrowser>
#include <QToolButton>

#include "FormUnitPelmServer.h"
#include "FormUnitStatus.h"
#include "HostTestSupport.h"
#include "PelmHost.h"
#include "uPelmEngine.h"

// Builds one host with its HTTP, TCP and UDP ports set to 0, shows its main window, then opens and
// refreshes the status window by clicking buttons and reading the page's plain text. The slots
// share that host and the game engine, so they depend on running in order. Players seated in one
// slot are still seated in the next: "Yorick", seated before the refresh, is what the last slot
// looks for.
class StatusWindowTest : public QObject {
  Q_OBJECT

  std::shared_ptr<TLogCapture> FLog = TLogCapture::Install();
  std::unique_ptr<TPelmHost> FHost;

  QString Page() const { return FormStatus->WebBrowser1->toPlainText(); }
  // Holds GameLock while seating, the same lock taken here around the engine's reset and its
  // StatusText read.
  static void Seat(const char* name) {
    std::lock_guard<std::recursive_mutex> lock(GameLock);
    GameEngine.AddPlayer(name);
  }

private slots:
  void initTestCase() {
    {
      // The lock sits in its own block so that it is released before the host is built.
      std::lock_guard<std::recursive_mutex> lock(GameLock);
      GameEngine.ResetGame();
    }
    THostOptions options;
    options.server.httpPort = 0;
    options.server.tcpPort = 0;
    options.udpPort = 0;
    FHost = std::make_unique<TPelmHost>(options);
    FHost->MainWindow().show();
  }
  // Destroys the host while the application still exists.
  void cleanupTestCase() { FHost.reset(); }

  void createdHiddenAndOpenedNotModal() {
    QVERIFY(FormStatus == &FHost->StatusWindow());
    QVERIFY(!FormStatus->isVisible());
    QCOMPARE(FormStatus->windowTitle(), QStringLiteral("Server Status"));
    QCOMPARE(FormStatus->size(), QSize(640, 480));
    QCOMPARE(FormStatus->Button1->text(), QStringLiteral("Button1"));
    QVERIFY(!FormStatus->Button1->icon().isNull());

    QTest::mouseClick(FHost->MainWindow().ButtonOpenBrowser, Qt::LeftButton);
    QVERIFY(FormStatus->isVisible());
    QVERIFY(!FormStatus->isModal());
    QVERIFY(FHost->MainWindow().isEnabled());
    QVERIFY(Page().contains("Pelm Game Server"));
    QCOMPARE(FormStatus->WebBrowser1->document()->baseUrl(), QUrl("http://localhost/"));
  }

  void showingAgainReloadsThePage() {
    FormStatus->hide();
    Seat("Zelda");
    // A hidden window keeps its old page, so the later match can only come from showing it again.
    QVERIFY(!Page().contains("Zelda"));
    QTest::mouseClick(FHost->MainWindow().ButtonOpenBrowser, Qt::LeftButton);
    QVERIFY2(Page().contains("Zelda"), qPrintable(Page()));
  }

  void refreshShowsTheCurrentStateWithoutClosing() {
    Seat("Yorick");
    QVERIFY(!Page().contains("Yorick"));
    QTest::mouseClick(FormStatus->Button1, Qt::LeftButton);
    QVERIFY(FormStatus->isVisible());
    QVERIFY(Page().contains("Yorick"));
  }

  // The page is built afresh, not the copy the engine keeps for ServerStatus.
  void thePageIsBuiltFreshNotTheStoredCopy() {
    // The lambda holds the lock only while copying the stored text.
    const std::string stored = [] {
      std::lock_guard<std::recursive_mutex> lock(GameLock);
      return GameEngine.StatusText();
    }();
    QVERIFY(!QString::fromStdString(stored).contains("Yorick"));
    QVERIFY(Page().contains("Yorick"));
  }
};

PELM_HOST_TEST_MAIN(StatusWindowTest)
#include "status_window_test.moc"
