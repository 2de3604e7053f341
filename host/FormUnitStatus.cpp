/*
 * Builds the status window as a toolbar with one refresh button above a text browser, and fills
 * the browser with the HTML page that the server module's Status() returns. The page is fetched
 * again on each show the program asks for and on each click of the refresh button. Both paths run
 * inside Guarded, so the logic_error that UpdateStatus throws when no server module exists reaches
 * the application's exception handler instead of the event loop.
 */
#include "FormUnitStatus.h"

#include <stdexcept>

#include <QShowEvent>
#include <QSizePolicy>
#include <QStyle>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "HandlerGuard.h"
#include "ServerDataModule.h"

TFormStatus* FormStatus = nullptr;

TFormStatus::TFormStatus(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("Server Status"));
  // Closing this window only hides it; the main window decides when the
  // program ends.
  setAttribute(Qt::WA_QuitOnClose, false);

  WebBrowser1 = new QTextBrowser(this);
  WebBrowser1->setObjectName("WebBrowser1");
  // Clicking a link in the page does not replace the shown page with the link's target.
  WebBrowser1->setOpenLinks(false);

  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->setFixedHeight(40);
  // The expanding spacer takes up the free width, so Button1 sits at the toolbar's right end.
  auto* spacer = new QWidget(ToolBar1);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  ToolBar1->addWidget(spacer);

  Button1 = new QToolButton(ToolBar1);
  Button1->setObjectName("Button1");
  Button1->setText(QStringLiteral("Button1"));
  Button1->setToolTip(QStringLiteral("Refresh"));
  Button1->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  Button1->setToolButtonStyle(Qt::ToolButtonIconOnly);
  Button1->setFixedSize(80, 40);
  ToolBar1->addWidget(Button1);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(ToolBar1);
  column->addWidget(WebBrowser1, 1);

  GuardedConnect(Button1, &QToolButton::clicked, this, [this] { Button1Click(); });
  resize(640, 480);
}

TFormStatus::~TFormStatus() {
  // Clears the global only while it still points here, so destroying any other instance leaves the
  // program's status window pointer alone.
  if (FormStatus == this) FormStatus = nullptr;
}

void TFormStatus::UpdateStatus() {
  if (DataModuleServer == nullptr) throw std::logic_error("The server module does not exist");
  const QString page = QString::fromStdString(DataModuleServer->Status());
  // Relative links and image paths in the status page are resolved against localhost.
  WebBrowser1->document()->setBaseUrl(QUrl(QStringLiteral("http://localhost/")));
  WebBrowser1->setHtml(page);
}

void TFormStatus::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous shows, such as the window system restoring the window, do not rebuild the page;
  // show() called by the program does.
  if (!event->spontaneous()) Guarded(this, [this] { FormShow(); });
}

void TFormStatus::FormShow() { UpdateStatus(); }

void TFormStatus::Button1Click() { UpdateStatus(); }
