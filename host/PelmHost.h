#pragma once
// What the program makes after the application object, in order, and takes
// down again without leaving any thread waiting for a loop that has ended:
// the server module, the main window (with the discovery responder) and the
// hidden status window, assigned to the process-wide variables.

#include <cstdint>
#include <memory>

#include "ServerDataModule.h"

class TFormPelmServer;
class TFormStatus;

struct THostOptions {
  ServerOptions server;
  std::uint16_t udpPort = 15999;  // 0 = ephemeral
  // Off: no UDP socket at all, so that several servers on one host do not
  // contend for the discovery port (the operator may still switch it on).
  bool discovery = true;
  // Headless, nobody could pick another port: without the HTTP service the
  // host is not made at all (remoting::BindError), so nothing is served.
  bool requireHttp = false;
  int computerPlayers = 0;  // strong computer players seated at start-up
};

class TPelmHost {
public:
  explicit TPelmHost(const THostOptions& options);
  ~TPelmHost();
  TPelmHost(const TPelmHost&) = delete;
  TPelmHost& operator=(const TPelmHost&) = delete;

  // Shows the main window, which starts the service; headless, the service
  // starts the same way and nothing is ever drawn.
  void Open(bool headless);

  TDataModuleServer& Server() { return *FServer; }
  TFormPelmServer& MainWindow() { return *FMainWindow; }
  TFormStatus& StatusWindow() { return *FStatusWindow; }
  std::uint16_t UdpPort() const;  // the discovery port bound, 0 while not listening

private:
  std::unique_ptr<TDataModuleServer> FServer;
  std::unique_ptr<TFormPelmServer> FMainWindow;
  std::unique_ptr<TFormStatus> FStatusWindow;
};
