#pragma once
// Qt does not carry an exception out of an event handler: one that escapes a
// slot would unwind through the event loop. Every handler body therefore runs
// inside Guarded(), and PelmApplication::notify() catches whatever a handler
// connected some other way lets through. Both hand the error to the
// application's exception handler, which the main window installs.

#include <exception>
#include <functional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include <QObject>

using TApplicationExceptionHandler = std::function<void(QObject* sender, const std::exception& e)>;

// Installs the application-wide handler; an empty one restores the default,
// which only logs. Returns the previous handler.
TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler handler);

// Hands an escaped exception to the installed handler. Never throws.
void HandleApplicationException(QObject* sender, const std::exception& e) noexcept;
void HandleApplicationException(QObject* sender, std::exception_ptr error) noexcept;

template <typename TBody>
void Guarded(QObject* sender, TBody&& body) noexcept {
  try {
    std::forward<TBody>(body)();
  } catch (...) {
    HandleApplicationException(sender, std::current_exception());
  }
}

// connect() whose slot runs guarded, with the signal's sender as the sender
// the exception handler is told about. The slot takes either all of the
// signal's arguments or none.
template <typename TSender, typename TSignal, typename TSlot>
QMetaObject::Connection GuardedConnect(TSender* sender, TSignal signal, QObject* context, TSlot slot) {
  return QObject::connect(sender, signal, context, [sender, slot](auto&&... args) {
    Guarded(sender, [&] {
      if constexpr (std::is_invocable_v<const TSlot&, decltype(args)...>) {
        slot(std::forward<decltype(args)>(args)...);
      } else {
        slot();
      }
    });
  });
}
