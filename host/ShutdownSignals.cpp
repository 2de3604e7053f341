/*
 * Turns SIGINT and SIGTERM into the ShutdownRequested signal: the handler writes the signal number
 * as one byte to a pipe, and a socket notifier on the read end drains it in the event loop. Only
 * one instance may exist at a time, since the pipe is process-wide.
 */
#include "ShutdownSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <QSocketNotifier>

namespace {

int signalPipe[2] = {-1, -1};

extern "C" void OnShutdownSignal(int signal) {
  // write may change errno, which the interrupted code could be about to read.
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
  errno = savedErrno;
}

bool Install(int signal, void (*handler)(int)) noexcept {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return ::sigaction(signal, &action, nullptr) == 0;
}

}  // namespace

TShutdownSignals::TShutdownSignals(QObject* parent) : QObject(parent) {
  if (signalPipe[0] >= 0) throw std::logic_error("Shutdown signals are already handled");
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  }
  FNotifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, [this] {
    unsigned char byte = 0;
    while (::read(signalPipe[0], &byte, 1) == 1) FSignal = byte;
    emit ShutdownRequested(FSignal);
  });
  if (!Install(SIGINT, OnShutdownSignal) || !Install(SIGTERM, OnShutdownSignal)) {
    throw std::runtime_error(std::string("sigaction: ") + std::strerror(errno));
  }
}

TShutdownSignals::~TShutdownSignals() {
  Install(SIGINT, SIG_DFL);
  Install(SIGTERM, SIG_DFL);
  delete FNotifier;
  ::close(signalPipe[0]);
  ::close(signalPipe[1]);
  signalPipe[0] = signalPipe[1] = -1;
}
