/*
 * Keeps the one application-wide exception handler behind a mutex and hands escaped exceptions to
 * it, falling back to a log line that names the sender's class. The exception_ptr overload
 * rethrows the stored exception to reach it as a std::exception, and turns any other thrown type
 * into runtime_error("unknown error") before the same dispatch.
 */
#include "HandlerGuard.h"

#include <mutex>
#include <string>

#include "LoggingUnit.h"

namespace {

std::mutex handlerLock;

TApplicationExceptionHandler& Installed() {
  // A function-local static, built on first use, so installing or reading the handler never
  // depends on the order of static initialisation.
  static TApplicationExceptionHandler handler;
  return handler;
}

std::string ClassNameOf(QObject* sender) {
  return sender != nullptr ? sender->metaObject()->className() : "nil";
}

void DefaultHandler(QObject* sender, const std::exception& e) {
  TLogging::Send("Unhandled exception " + ClassNameOf(sender) + " " + e.what(), e, TLogSeverity::info);
}

}  // namespace

TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler handler) {
  std::lock_guard<std::mutex> guard(handlerLock);
  // After the swap the parameter holds the previous handler, which is what the caller gets back.
  std::swap(Installed(), handler);
  return handler;
}

void HandleApplicationException(QObject* sender, const std::exception& e) noexcept {
  TApplicationExceptionHandler handler;
  {
    std::lock_guard<std::mutex> guard(handlerLock);
    // The handler is copied under the lock and called outside it, so a handler that installs
    // another one does not deadlock on this non-recursive mutex.
    handler = Installed();
  }
  try {
    if (handler) {
      handler(sender, e);
    } else {
      DefaultHandler(sender, e);
    }
  } catch (...) {
    // The handler of last resort has nowhere left to report to.
  }
}

void HandleApplicationException(QObject* sender, std::exception_ptr error) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    HandleApplicationException(sender, e);
  } catch (...) {
    HandleApplicationException(sender, std::runtime_error("unknown error"));
  }
}
