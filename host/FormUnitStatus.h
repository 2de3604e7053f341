#pragma once
// The status window: the server's HTML status page, built afresh each time
// the window is shown and on its refresh button.

#include <QWidget>

class QTextBrowser;
class QToolBar;
class QToolButton;

class TFormStatus : public QWidget {
  Q_OBJECT
public:
  explicit TFormStatus(QWidget* parent = nullptr);
  ~TFormStatus() override;

  void UpdateStatus();

  QTextBrowser* WebBrowser1 = nullptr;
  QToolButton* Button1 = nullptr;
  QToolBar* ToolBar1 = nullptr;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void FormShow();
  void Button1Click();
};

// The process-wide status window, assigned by the program entry.
extern TFormStatus* FormStatus;
