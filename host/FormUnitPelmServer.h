#pragma once
// The operator's console: service and discovery indicators, the players with
// their hand sizes, the deck, table and boneyard counts, the message list
// (newest first), Reset, Deal and the status window. Engine notifications
// and the service's messages are brought onto the UI thread here.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QColor>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QLabel;
class QMenu;
class QLineEdit;
class QListWidget;
class TMessageList;
class QPushButton;
class QWidget;
class TBackgroundRectangle;
class TColorButton;
class TQrCodeWidget;
class TQtServiceHost;
class TUdpDiscoveryResponder;

struct TFormPelmServerOptions {
  quint16 udpPort = 15999;       // 0 = ephemeral
  bool discovery = true;         // false: the responder starts switched off
  QString advertisedPort = QStringLiteral("16000");
  bool fairPlay = false;  // shown in the title
};

class TFormPelmServer : public QWidget {
  Q_OBJECT
public:
  static constexpr int MaxMessageLines = 2000;
  static const QColor ColorRunning;
  static const QColor ColorStopped;

  explicit TFormPelmServer(const TFormPelmServerOptions& options = {}, QWidget* parent = nullptr);
  ~TFormPelmServer() override;

  // Headless: the window starts its service as when first shown, and is
  // never drawn.
  void RunWithoutWindow();
  void SyncAddMessage(const std::string& Mess);
  void QueueUpdate(const std::string& AMess);
  // The players list's context menu for the row at ARow (-1: none), owned by
  // the caller: "Add computer player" (a strong one, between games) and
  // "Remove" (enabled on a player's row).
  std::unique_ptr<QMenu> PlayersMenu(int ARow);
  // The hand-over to the UI thread that the server module is given.
  TQtServiceHost& ServiceHost() { return *FServiceHost; }

  // Members, as the operator sees them.
  QPushButton* ButtonStart = nullptr;
  QPushButton* ButtonStop = nullptr;
  QLineEdit* EditPort = nullptr;
  QLabel* Label1 = nullptr;
  QPushButton* ButtonOpenBrowser = nullptr;
  QWidget* Layout1 = nullptr;
  TMessageList* Memo1 = nullptr;
  QLabel* Label2 = nullptr;
  TUdpDiscoveryResponder* IdUDPServer1 = nullptr;
  QTimer TimerStatus;
  QTimer Timer1;
  QLabel* LabelUDPServer = nullptr;
  TColorButton* ColorButtonUDP = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* LabelServer = nullptr;
  TColorButton* ColorButtonServer = nullptr;
  QListWidget* ListBoxStatus = nullptr;
  QPushButton* ButtonReset = nullptr;
  QPushButton* ButtonDeal = nullptr;
  TBackgroundRectangle* RectangleBackground = nullptr;
  // Beside the message list: where players point their phones.
  QLabel* LabelPlayAddress = nullptr;
  TQrCodeWidget* QrCodePlayAddress = nullptr;

protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void CreateControls(const TFormPelmServerOptions& options);
  void LayOutControls();
  void ShowPlayAddress(unsigned httpPort);
  void ConnectHandlers();

  void AddMessage(const QString& text);
  void StartServer();
  // The HTTP port the operator typed into EditPort; throws on anything else.
  std::uint16_t PortFieldValue() const;
  void StopServer();
  void UpdateStatusList(const QString& text);
  void RefreshStatusList();
  void ColourIndicators();
  void ApplicationIdle();
  void ApplicationException(QObject* Sender, const std::exception& E);

  void FormCreate();
  void FormShow();
  void ButtonStartClick();
  void ButtonStopClick();
  void ButtonOpenBrowserClick();
  void ButtonResetClick();
  void ButtonDealClick();
  void ColorButtonServerClick();
  void ListBoxStatusContextMenu(const QPoint& APosition);
  void AddComputerPlayerClick();
  void RemovePlayerClick(const std::string& AName);
  void ColorButtonUDPClick();
  void Timer1Timer();
  void TimerStatusTimer();

  std::unique_ptr<TQtServiceHost> FServiceHost;
  QMetaObject::Connection FIdleConnection;
  // What ListBoxStatus shows: every engine notification asks for the list,
  // and mostly nothing in it has changed.
  QStringList FStatusLines;
  std::vector<std::string> FStatusSeatNames;  // the players of rows 1.. of the list
  bool FStatusRefreshQueued = false;
};

// The process-wide main window, assigned by the program entry.
extern TFormPelmServer* FormPelmServer;
