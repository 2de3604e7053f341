// Builds the main window's controls and keeps them in place when it resizes:
// the message pane follows the right and bottom edges, the status list the
// bottom edge, the background the whole window.

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "BackgroundPicture.h"
#include "ButtonGreenStyle.h"
#include "ColorButton.h"
#include "FormUnitPelmServer.h"
#include "MessageList.h"
#include "PlayAddress.h"
#include "QrCodeWidget.h"
#include "UdpDiscoveryResponder.h"

namespace {

// The initial client size; LayOutControls then tracks later resizes.
constexpr int kClientWidth = 650;
constexpr int kClientHeight = 474;
// The left edge of the messages column, just past the 169-pixel-wide controls that start at x = 8.
constexpr int kLayoutLeft = 192;
constexpr int kLayoutMargin = 10;
// The status list starts below the "Current Players" label, which ends at y = 185.
constexpr int kStatusListTop = 192;
constexpr int kStatusListBottomMargin = 9;
// A module of four pixels: about 150 pixels for a LAN address, big enough
// for a phone held at arm's length.
constexpr int kQrModulePixels = 4;

// Combined with the green button sheet in CreateControls; it applies to every label, list and line
// edit in the window.
const char* const kWindowStyle = R"(
QLabel { color: white; font-weight: bold; }
QListWidget {
  background: rgba(255, 255, 255, 235);
  color: #10240f;
  border: 1px solid #0b3d12;
  border-radius: 4px;
}
QLineEdit {
  background: white;
  color: black;
  border: 1px solid #0b3d12;
  border-radius: 3px;
  padding: 0px 3px;
  font-weight: normal;
}
QLineEdit:disabled { background: #d7e3d8; color: #3a4a3b; }
)";

// The label is left-aligned and vertically centred, so AtRightOf can place a control at its right
// end.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->setGeometry(geometry);
  return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setGeometry(geometry);
  return button;
}

// A control placed at the right end of a label, as the indicators and the
// port field are.
template <typename TControl>
TControl* AtRightOf(QLabel* label, TControl* control, int width, int height) {
  // Example: LabelServer at (8, 16, 169, 25) has right() = 176, so an 80 by 25 indicator lands at
  // x = 97, y = 16. The 84 by 21 port field next to the 17-pixel-high Port label gets y = 80 + (17
  // - 21) / 2 = 78.
  const QRect l = label->geometry();
  // Reparenting also hands ownership of the newly created control to the label's parent.
  control->setParent(label->parentWidget());
  control->setGeometry(l.right() + 1 - width, l.top() + (l.height() - height) / 2, width, height);
  return control;
}

}  // namespace

void TFormPelmServer::CreateControls(const TFormPelmServerOptions& options) {
  // The title shows whether the server runs in fair play mode.
  setWindowTitle(options.fairPlay ? QStringLiteral("Pelm Server \u2014 fair play") : QStringLiteral("Pelm Server"));
  // The window's sheet and the button sheet are combined, because a widget has only one style
  // sheet.
  setStyleSheet(QString::fromLatin1(kWindowStyle) + ButtonGreenStyleSheet());

  // The background is created first and lowered at the end so that it stays beneath every other
  // child.
  RectangleBackground = new TBackgroundRectangle(this);
  RectangleBackground->setObjectName("RectangleBackground");

  ButtonStart = MakeButton(this, "ButtonStart", QStringLiteral("Start"), QRect(16, 16, 73, 22));
  // Start and Stop stay hidden; the server indicator does the starting and stopping.
  // ApplicationIdle still sets whether each is enabled.
  ButtonStart->setVisible(false);
  ButtonStop = MakeButton(this, "ButtonStop", QStringLiteral("Stop"), QRect(96, 16, 73, 22));
  ButtonStop->setVisible(false);

  LabelServer = MakeLabel(this, "LabelServer", QStringLiteral("Pelm Server"), QRect(8, 16, 169, 25));
  ColorButtonServer = AtRightOf(LabelServer, new TColorButton, 80, 25);
  ColorButtonServer->setObjectName("ColorButtonServer");

  LabelUDPServer = MakeLabel(this, "LabelUDPServer", QStringLiteral("UDP Server"), QRect(8, 48, 169, 25));
  ColorButtonUDP = AtRightOf(LabelUDPServer, new TColorButton, 80, 25);
  ColorButtonUDP->setObjectName("ColorButtonUDP");

  Label1 = MakeLabel(this, "Label1", QStringLiteral("Port"), QRect(8, 80, 169, 17));
  // The field starts with the advertised port; StartServer later replaces it with the port
  // actually bound.
  EditPort = AtRightOf(Label1, new QLineEdit(options.advertisedPort), 84, 21);
  EditPort->setObjectName("EditPort");
  EditPort->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  ButtonOpenBrowser = MakeButton(this, "ButtonOpenBrowser", QStringLiteral("Server Status"), QRect(8, 104, 169, 22));
  ApplyButtonStyle(*ButtonOpenBrowser, ButtonGreenStyleName);
  ButtonReset = MakeButton(this, "ButtonReset", QStringLiteral("Reset"), QRect(8, 136, 80, 22));
  ApplyButtonStyle(*ButtonReset, ButtonGreenStyleName);
  ButtonDeal = MakeButton(this, "ButtonDeal", QStringLiteral("Deal"), QRect(96, 136, 80, 22));
  ApplyButtonStyle(*ButtonDeal, ButtonGreenStyleName);

  Label3 = MakeLabel(this, "Label3", QStringLiteral("Current Players"), QRect(8, 168, 169, 17));
  // Its geometry depends on the window height, so it is set in LayOutControls.
  ListBoxStatus = new QListWidget(this);
  ListBoxStatus->setObjectName("ListBoxStatus");
  ListBoxStatus->setSelectionMode(QAbstractItemView::NoSelection);
  ListBoxStatus->setFocusPolicy(Qt::NoFocus);

  // A plain widget holds the messages column so that LayOutControls can move and size the whole
  // column in one call.
  Layout1 = new QWidget(this);
  Layout1->setObjectName("Layout1");
  auto* column = new QVBoxLayout(Layout1);
  // The heading lines up with the first label on the left.
  column->setContentsMargins(0, 16, 0, 0);
  column->setSpacing(4);
  Label2 = new QLabel(QStringLiteral("Messages"), Layout1);
  Label2->setObjectName("Label2");
  // The list is created with its bound of MaxMessageLines.
  Memo1 = new TMessageList(MaxMessageLines, Layout1);
  Memo1->setObjectName("Memo1");
  // Uniform item sizes spare the list from measuring every message as messages keep arriving.
  Memo1->setUniformItemSizes(true);
  Memo1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  column->addWidget(Label2);
  // The QR code stands beside the messages, the address under both, so that
  // the list keeps its place and the address its one line.
  auto* messagesRow = new QHBoxLayout;
  messagesRow->setSpacing(8);
  messagesRow->addWidget(Memo1, 1);
  QrCodePlayAddress = new TQrCodeWidget(kQrModulePixels, Layout1);
  QrCodePlayAddress->setObjectName("QrCodePlayAddress");
  messagesRow->addWidget(QrCodePlayAddress, 0, Qt::AlignTop);
  column->addLayout(messagesRow, 1);
  LabelPlayAddress = new QLabel(Layout1);
  LabelPlayAddress->setObjectName("LabelPlayAddress");
  LabelPlayAddress->setWordWrap(true);
  LabelPlayAddress->setTextFormat(Qt::PlainText);
  LabelPlayAddress->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(LabelPlayAddress);
  // If the advertised port is not a number, toUInt gives 0 here.
  ShowPlayAddress(options.advertisedPort.toUInt());

  // The responder reads the port field each time it answers, so its answers follow whatever port
  // the field holds at that moment. Its messages go through AddMessage.
  IdUDPServer1 = new TUdpDiscoveryResponder(
      options.udpPort, [this] { return EditPort->text(); }, [this](const QString& text) { AddMessage(text); },
      this, options.discovery);
  IdUDPServer1->setObjectName("IdUDPServer1");

  // TimerStatus recolours the indicators every second; Timer1 fires once, one second after start.
  TimerStatus.setInterval(1000);
  Timer1.setInterval(1000);
  Timer1.setSingleShot(true);

  RectangleBackground->lower();
  // LayOutControls is also called directly, because Qt delivers a hidden widget's resize event
  // only when the widget is shown.
  resize(kClientWidth, kClientHeight);
  LayOutControls();
}

void TFormPelmServer::LayOutControls() {
  RectangleBackground->setGeometry(rect());
  // At 650 by 474 this gives the column 448 by 464 and the status list a height of 273. qMax keeps
  // the sizes from going negative in a very small window.
  Layout1->setGeometry(kLayoutLeft, 0, qMax(0, width() - kLayoutLeft - kLayoutMargin),
                       qMax(0, height() - kLayoutMargin));
  ListBoxStatus->setGeometry(8, kStatusListTop, 169, qMax(0, height() - kStatusListTop - kStatusListBottomMargin));
}

void TFormPelmServer::ShowPlayAddress(unsigned httpPort) {
  // The label and the QR code show the same address string.
  const QString address = QString::fromStdString(PlayAddress(httpPort));
  LabelPlayAddress->setText(QStringLiteral("Players join at ") + address);
  QrCodePlayAddress->SetText(address);
}

void TFormPelmServer::resizeEvent(QResizeEvent* event) {
  // The base handler runs first, then the controls are placed for the new size.
  QWidget::resizeEvent(event);
  LayOutControls();
}
