#pragma once
// SIGINT and SIGTERM end the event loop like closing the main window does.
// The signal handler only writes a byte to a pipe; the UI thread reads it
// through a socket notifier and quits the loop.

#include <QObject>

class QSocketNotifier;

class TShutdownSignals : public QObject {
  Q_OBJECT
public:
  explicit TShutdownSignals(QObject* parent = nullptr);
  ~TShutdownSignals() override;

  int Received() const { return FSignal; }

signals:
  void ShutdownRequested(int signal);

private:
  QSocketNotifier* FNotifier = nullptr;
  int FSignal = 0;
};
