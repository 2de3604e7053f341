/*
 * Wraps QApplication::notify so that any exception escaping event delivery goes to the
 * application's exception handler, with the receiver as the sender.
 */
#include "PelmApplication.h"

#include "HandlerGuard.h"

PelmApplication::PelmApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool PelmApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    HandleApplicationException(receiver, std::current_exception());
    // The event is reported as not handled, and the loop carries on.
    return false;
  }
}
