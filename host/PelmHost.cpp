#include "PelmHost.h"

#include "FormUnitPelmServer.h"
#include "FormUnitStatus.h"
#include "QtServiceHost.h"
#include "RemoteServer.h"
#include "ServerMethodsUnitFMX.h"
#include "UdpDiscoveryResponder.h"

namespace {

// The port the discovery reply advertises: the one the HTTP service listens
// on, or the one it was asked for when it could not bind it.
QString AdvertisedPort(const TDataModuleServer& server, const ServerOptions& options) {
  const std::uint16_t bound = server.HttpPort();
  return QString::number(bound != 0 ? bound : options.httpPort);
}

}  // namespace

TPelmHost::TPelmHost(const THostOptions& options) {
  FServer = std::make_unique<TDataModuleServer>(options.server);
  if (options.requireHttp && !FServer->IsRunning()) throw remoting::BindError(FServer->StartupError());
  DataModuleServer = FServer.get();
  // Seated before any window exists, the way a client would seat them.
  for (int n = 0; n < options.computerPlayers; ++n) TServerMethods1(*FServer).AddComputerPlayer("strong");

  TFormPelmServerOptions formOptions;
  formOptions.udpPort = options.udpPort;
  formOptions.discovery = options.discovery;
  formOptions.advertisedPort = AdvertisedPort(*FServer, options.server);
  formOptions.fairPlay = options.server.fairPlay;
  FMainWindow = std::make_unique<TFormPelmServer>(formOptions);
  FormPelmServer = FMainWindow.get();
  FServer->AttachHost(&FMainWindow->ServiceHost());
  // A listener that could not be bound has only been logged so far; the
  // operator sees it here.
  if (!FServer->StartupError().empty()) FMainWindow->SyncAddMessage("PelServer Error " + FServer->StartupError());
  if (!options.discovery) FMainWindow->SyncAddMessage("UDP discovery is off (--no-discovery)");

  FStatusWindow = std::make_unique<TFormStatus>();
  FormStatus = FStatusWindow.get();
}

void TPelmHost::Open(bool headless) {
  if (headless)
    FMainWindow->RunWithoutWindow();
  else
    FMainWindow->show();
}

TPelmHost::~TPelmHost() {
  // Release every worker that waits for the UI thread, so that none stays
  // blocked on a loop that has ended. The host stays attached, shut down:
  // from now on every hand-over returns at once without running, so an
  // operation still in flight neither waits nor broadcasts through a module
  // that is being taken apart.
  FMainWindow->ServiceHost().Shutdown();
  FServer->Stop();
  // The module goes before the windows: taking it down waits for the
  // operations in flight, and those may still call the windows' host.
  DataModuleServer = nullptr;
  FServer.reset();

  FStatusWindow.reset();
  FormStatus = nullptr;
  FMainWindow.reset();
  FormPelmServer = nullptr;
}

std::uint16_t TPelmHost::UdpPort() const {
  return FMainWindow->IdUDPServer1->IsActive() ? FMainWindow->IdUDPServer1->Port() : 0;
}
