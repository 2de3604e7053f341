#pragma once
// The application object. Its notify() is the last place an exception thrown
// by an event handler can be caught before it would unwind through Qt; it is
// passed to the application's exception handler and the loop goes on.

#include <QApplication>

class PelmApplication : public QApplication {
  Q_OBJECT
public:
  PelmApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};
