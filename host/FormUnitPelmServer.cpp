/*
 * Runs the main window of the server: it builds the controls, wires each signal through the
 * guarded handlers, starts the service or reflects its state, and keeps the message list, status
 * list and indicators current. The game engine's notifications arrive on any thread through the
 * service host, which queues them onto the UI thread. There each message is added at once, while
 * the status list and the indicators are refreshed at most once per event-loop turn. The game
 * state is always read or changed under GameLock, and the destructor undoes the engine callback,
 * the idle hook and the exception handler that were installed.
 */
#include "FormUnitPelmServer.h"

#include <mutex>
#include <stdexcept>

#include <QAbstractEventDispatcher>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>

#include "BackgroundPicture.h"
#include "ColorButton.h"
#include "FormUnitStatus.h"
#include "HandlerGuard.h"
#include "MessageList.h"
#include "LoggingUnit.h"
#include "QtServiceHost.h"
#include "ServerDataModule.h"
#include "UdpDiscoveryResponder.h"
#include "uPelmEngine.h"

// The destructor clears this only while it still points at that window.
TFormPelmServer* FormPelmServer = nullptr;

const QColor TFormPelmServer::ColorRunning = QColor(0, 128, 0, 255);
const QColor TFormPelmServer::ColorStopped = QColor(255, 0, 0, 255);

namespace {

// Throws when the module is missing; the guarded handlers that call it report the exception
// instead of letting it escape.
TDataModuleServer& Server() {
  if (DataModuleServer == nullptr) throw std::logic_error("The server module does not exist");
  return *DataModuleServer;
}

}  // namespace

// The service host routes its messages to AddMessage.
TFormPelmServer::TFormPelmServer(const TFormPelmServerOptions& options, QWidget* parent)
    : QWidget(parent),
      FServiceHost(std::make_unique<TQtServiceHost>(
          [this](const std::string& mess) { AddMessage(QString::fromStdString(mess)); })) {
  // The controls must exist before ConnectHandlers connects to them and before the timers start.
  CreateControls(options);
  ConnectHandlers();
  TimerStatus.start();
  Timer1.start();
  FormCreate();
}

TFormPelmServer::~TFormPelmServer() {
  // The idle hook is removed first, so ApplicationIdle cannot run on widgets that are being
  // destroyed.
  QObject::disconnect(FIdleConnection);
  FServiceHost->Shutdown();
  {
    // The engine must not call into a window that is going away.
    std::lock_guard<std::recursive_mutex> lock(GameLock);
    GameEngine.SetUpdateCallback(nullptr);
  }
  // An empty handler stops exceptions from being passed to this window.
  SetApplicationExceptionHandler({});
  if (FormPelmServer == this) FormPelmServer = nullptr;
}

void TFormPelmServer::ConnectHandlers() {
  GuardedConnect(ButtonStart, &QPushButton::clicked, this, [this] { ButtonStartClick(); });
  GuardedConnect(ButtonStop, &QPushButton::clicked, this, [this] { ButtonStopClick(); });
  GuardedConnect(ButtonOpenBrowser, &QPushButton::clicked, this, [this] { ButtonOpenBrowserClick(); });
  GuardedConnect(ButtonReset, &QPushButton::clicked, this, [this] { ButtonResetClick(); });
  GuardedConnect(ButtonDeal, &QPushButton::clicked, this, [this] { ButtonDealClick(); });
  GuardedConnect(ColorButtonServer, &QPushButton::clicked, this, [this] { ColorButtonServerClick(); });
  GuardedConnect(ColorButtonUDP, &QPushButton::clicked, this, [this] { ColorButtonUDPClick(); });
  GuardedConnect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  GuardedConnect(&TimerStatus, &QTimer::timeout, this, [this] { TimerStatusTimer(); });
  // Without CustomContextMenu, customContextMenuRequested would never be emitted.
  ListBoxStatus->setContextMenuPolicy(Qt::CustomContextMenu);
  GuardedConnect(ListBoxStatus, &QWidget::customContextMenuRequested, this,
                 [this](const QPoint& position) { ListBoxStatusContextMenu(position); });
}

void TFormPelmServer::FormCreate() {
  // aboutToBlock fires each time the event loop is about to wait, so ApplicationIdle runs once per
  // idle turn.
  FIdleConnection = GuardedConnect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                                   this, [this] { ApplicationIdle(); });
  SetApplicationExceptionHandler(
      [this](QObject* sender, const std::exception& e) { ApplicationException(sender, e); });
}

void TFormPelmServer::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, such as a restore after minimising, and
  // do not rerun FormShow.
  if (!event->spontaneous()) Guarded(this, [this] { FormShow(); });
}

// A window nobody sees is not free to paint: offscreen, every update would
// still lay out and draw the lists and the background picture, on the UI
// thread and Qt's drawing threads, while the answers go out.
void TFormPelmServer::RunWithoutWindow() { Guarded(this, [this] { FormShow(); }); }

void TFormPelmServer::FormShow() {
  // A service that could not start at all has had its error shown already;
  // trying the same port again would only repeat it. The operator picks
  // another port in the Port field and starts it with the indicator.
  const bool running = Server().IsRunning();
  // StartServer runs only when the service is already running. In that case it keeps the port, and
  // when Start succeeds it refreshes the port field and the address from the bound port.
  if (running) StartServer();
  {
    std::lock_guard<std::recursive_mutex> lock(GameLock);
    // The callback is set under GameLock, the same lock the destructor holds when it clears it.
    GameEngine.SetUpdateCallback([this](const std::string& AMess) { QueueUpdate(AMess); });
  }
  Server().UpdateStatus();
  if (running) AddMessage(QStringLiteral("Server Started"));
}

void TFormPelmServer::SyncAddMessage(const std::string& Mess) { FServiceHost->SyncAddMessage(Mess); }

// Every engine notification updates the window: the status page alone makes
// one per seated player, and every client's fetch one more. The message goes
// in at once; the status list and the indicators, which show the state as
// it is when they are drawn, are brought up to date once per turn of the
// event loop, before anything is drawn.
void TFormPelmServer::QueueUpdate(const std::string& AMess) {
  // AMess is captured by value because the engine's string does not outlive the queued call.
  FServiceHost->QueueOnUi([this, AMess] {
    Guarded(this, [&] {
      AddMessage(QString::fromStdString(AMess));
      // The flag merges the refreshes. For example, five notifications in one turn give five
      // messages but only one refresh of the list and indicators.
      if (FStatusRefreshQueued) return;
      FStatusRefreshQueued = true;
      QMetaObject::invokeMethod(
          this,
          [this] {
            // The flag is cleared before the refresh, so a notification that arrives during it
            // queues another refresh.
            FStatusRefreshQueued = false;
            Guarded(this, [this] {
              RefreshStatusList();
              ColourIndicators();
            });
          },
          Qt::QueuedConnection);
    });
  });
}

void TFormPelmServer::AddMessage(const QString& text) {
  // Newest first; each message is also logged.
  Memo1->Prepend(text);  // keeps the list to its bound
  TLogging::Send("PelmServer " + text.toStdString(), TLogSeverity::info);
}

void TFormPelmServer::StartServer() {
  try {
    // The field's port is used only while the service is stopped, because a running service keeps
    // the port it has already bound.
    if (!Server().IsRunning()) Server().SetHttpPort(PortFieldValue());
    if (Server().Start()) {
      EditPort->setText(QString::number(Server().HttpPort()));  // the one bound, also for port 0
      ShowPlayAddress(Server().HttpPort());
      AddMessage(QStringLiteral("Server Started"));
    } else {
      AddMessage(QStringLiteral("Server already running"));
    }
  } catch (const std::exception& e) {
    // The exception is logged, and the following AddMessage also shows it in the window.
    TLogging::Send(std::string("Error:") + e.what(), e, TLogSeverity::info);
    // The indicator stays red; the operator must also learn why.
    AddMessage(QStringLiteral("PelServer Error ") + QString::fromStdString(e.what()));
  }
}

std::uint16_t TFormPelmServer::PortFieldValue() const {
  bool ok = false;
  // Example: " 8080 " gives 8080, while "70000", "" or "abc" throws invalid_argument. The
  // exception is caught in StartServer and shown there.
  const uint port = EditPort->text().trimmed().toUInt(&ok);
  if (!ok || port > 65535)
    throw std::invalid_argument("Port \"" + EditPort->text().toStdString() + "\" is not a port number 0..65535");
  return static_cast<std::uint16_t>(port);
}

void TFormPelmServer::StopServer() {
  Server().Stop();
  AddMessage(QStringLiteral("Server Stopped"));
}

// The list is refreshed before the message is added, and the indicators are recoloured last.
void TFormPelmServer::UpdateStatusList(const QString& text) {
  RefreshStatusList();
  AddMessage(text);
  ColourIndicators();
}

void TFormPelmServer::RefreshStatusList() {
  // Row 0 is the heading and seat n is row n + 1, the numbering PlayersMenu relies on when it
  // subtracts 1.
  QStringList lines{QStringLiteral("Current Players")};
  std::vector<std::string> names;
  {
    // Everything is copied under the lock, so the widget itself is updated without holding
    // GameLock.
    std::lock_guard<std::recursive_mutex> lock(GameLock);
    const TPlayers& players = GameEngine.Players();
    for (int seat = 0; seat < players.Count(); ++seat) {
      names.push_back(players[seat].DisplayName);
      lines << QString::fromStdString(players[seat].DisplayName) + QStringLiteral(" Cards ") +
                   QString::number(players[seat].Cards().Count());
    }
    lines << QStringLiteral("Deck Cards Left ") + QString::number(GameEngine.CardDeck().CardsRemaining());
    lines << QStringLiteral("Cards in play ") + QString::number(GameEngine.CardsInPlay().TotalCards());
    lines << QStringLiteral("Boneyard Cards ") + QString::number(GameEngine.BoneYard().TotalCards());
  }
  // Rebuilding only on change avoids a flicker and keeps the list's scroll position when nothing
  // has moved.
  if (lines != FStatusLines) {
    ListBoxStatus->clear();
    ListBoxStatus->addItems(lines);
    FStatusLines = std::move(lines);
  }
  // The seat names are replaced on every call, so the context menu always uses the latest seating.
  FStatusSeatNames = std::move(names);
}

void TFormPelmServer::ColourIndicators() {
  ColorButtonUDP->SetColor(IdUDPServer1->IsActive() ? ColorRunning : ColorStopped);
  // Unlike Server(), this check does not throw when the module is missing; it shows red instead.
  ColorButtonServer->SetColor(DataModuleServer != nullptr && DataModuleServer->IsRunning() ? ColorRunning
                                                                                            : ColorStopped);
}

void TFormPelmServer::ApplicationIdle() {
  const bool running = DataModuleServer != nullptr && DataModuleServer->IsRunning();
  // The port can be edited only while the service is stopped, matching StartServer, which reads it
  // only then.
  ButtonStart->setEnabled(!running);
  EditPort->setEnabled(!running);
  ButtonStop->setEnabled(running);
}

void TFormPelmServer::ApplicationException(QObject* Sender, const std::exception& E) {
  // "nil" stands in for the class name when there is no sender.
  const std::string className = Sender != nullptr ? Sender->metaObject()->className() : "nil";
  TLogging::Send("Form Pelm Server " + className + " " + E.what(), E, TLogSeverity::info);
}

void TFormPelmServer::ButtonStartClick() { StartServer(); }

void TFormPelmServer::ButtonStopClick() { StopServer(); }

void TFormPelmServer::ButtonOpenBrowserClick() {
  // The exception is reported by the guarded click handler.
  if (FormStatus == nullptr) throw std::logic_error("The status window does not exist");
  FormStatus->show();
  FormStatus->raise();
  FormStatus->activateWindow();
}

void TFormPelmServer::ButtonDealClick() {
  // The recursive mutex lets RefreshStatusList, inside UpdateStatusList, take GameLock again on
  // this thread while the deal and the broadcast stay under one hold.
  std::lock_guard<std::recursive_mutex> lock(GameLock);
  GameEngine.Deal();
  UpdateStatusList(QStringLiteral("Dealing cards"));
  Server().Broadcast("PelmUpdate", "updateneeded");
  Server().UpdateStatus();
}

void TFormPelmServer::ButtonResetClick() {
  std::lock_guard<std::recursive_mutex> lock(GameLock);
  GameEngine.ResetGame();
  TLogging::Send("Pelm server reset game", TLogSeverity::info);
  UpdateStatusList(QStringLiteral("Game reset"));
  // After a reset, clients are told to register again, not just to refresh.
  Server().Broadcast("PelmUpdate", "registrationneeded");
  Server().UpdateStatus();
}

void TFormPelmServer::ColorButtonServerClick() {
  if (Server().IsRunning()) {
    StopServer();
  } else {
    StartServer();
  }
}

// The indicator's new colour appears at the next TimerStatus tick or status refresh.
void TFormPelmServer::ColorButtonUDPClick() { IdUDPServer1->SetActive(!IdUDPServer1->IsActive()); }

void TFormPelmServer::Timer1Timer() {
  // This runs once, one second after construction, to fill the status list for the first time.
  UpdateStatusList(QStringLiteral("Pelm Engine Initialized"));
  Timer1.stop();
}

void TFormPelmServer::TimerStatusTimer() {
  // Server() throws when the module is missing; the guarded timer handler reports this.
  ColorButtonServer->SetColor(Server().IsRunning() ? ColorRunning : ColorStopped);
  ColorButtonUDP->SetColor(IdUDPServer1->IsActive() ? ColorRunning : ColorStopped);
}
