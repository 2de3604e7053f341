// The server module: owns the remote-method server with its method table,
// starts it while being created, reports the framework's events, broadcasts
// on callback channels and keeps the status page in the engine.

#include "ServerDataModule.h"

#include <mutex>

#include "ChannelRegistry.h"
#include "ComputerPlayers.h"
#include "FairPlay.h"
#include "JSONBlockCache.h"
#include "JsonText.h"
#include "LoggingUnit.h"
#include "MethodTable.h"
#include "RemoteServer.h"
#include "SessionManager.h"
#include "ServerMethodsUnitFMX.h"
#include "ServiceHost.h"
#include "WorkerPool.h"
#include "uPelmEngine.h"

TDataModuleServer* DataModuleServer = nullptr;

namespace {

remoting::RemoteServerOptions FrameworkOptions(const ServerOptions& options, TFairPlay* fairPlay) {
  remoting::RemoteServerOptions result;
  result.httpPort = options.httpPort;
  result.tcpPort = options.tcpPort;
  result.sessionTimeout = options.sessionTimeout;
  result.trustedProxies = remoting::TrustedProxies(options.trustedProxies);
  result.now = options.now;
  if (fairPlay) result.sessionEnded = [fairPlay](const std::string& id) { fairPlay->SessionEnded(id); };
  return result;
}

void LogStateChangeError(const std::exception& e) {
  TLogging::Send(std::string("PelmEngine StateChange ") + e.what(), e, TLogSeverity::info);
}

}  // namespace

TDataModuleServer::TDataModuleServer(ServerOptions options)
    : FOptions(options), FMethods(std::make_unique<remoting::MethodTable>()) {
  if (FOptions.fairPlay) {
    // The server is made next; fair play reaches its sessions only once it is there.
    FFairPlay = std::make_unique<TFairPlay>(TFairPlay::TSessions{
        [this](const std::string& session) { return FServer->Sessions().Live(session); },
        [this] { return FServer->Sessions().Now(); }});
  }
  FServer = std::make_unique<remoting::RemoteServer>(*FMethods, FrameworkOptions(FOptions, FFairPlay.get()));
  RegisterServerMethods(*FMethods, *this);
  FServer->Channels().RegisterMethods(*FMethods);
  FServer->SetErrorHandler([this](const std::string& message) { DSServer1Error(message); });
  FServer->SetTraceHandler([this](const std::string& traceInfo) { DSServer1Trace(traceInfo); });
  TComputerOptions computers;
  computers.delay = FOptions.computerDelay;
  FComputers = std::make_unique<TComputerPlayers>(*this, computers);
  // The service comes up with the module, before any window exists; a port
  // that cannot be bound must not keep the program from starting: whoever
  // runs it decides from StartupError() and the bound ports.
  try {
    FServer->Start();
  } catch (const remoting::BindError& e) {
    FStartupError = e.what();
    TLogging::Send(std::string("Error:") + e.what(), e, TLogSeverity::info);
  }
}

// The server's last operations in flight still use this module (the host,
// the update mutex, the server's own channels), so they are waited for while
// everything is alive; only then does the server go.
TDataModuleServer::~TDataModuleServer() {
  FComputers.reset();  // its last move still uses the server
  FServer->Shutdown();
  FServer.reset();
}

// A TCP transport that cannot listen leaves a running service: the operator
// is told through the error event, and the caller sees a start.
bool TDataModuleServer::Start() {
  try {
    return FServer->Start();
  } catch (const remoting::BindError& e) {
    if (!FServer->Running()) throw;
    DSServer1Error(e.what());
    return true;
  }
}

void TDataModuleServer::SetHttpPort(std::uint16_t port) { FServer->SetHttpPort(port); }

bool TDataModuleServer::Stop() {
  FServer->Stop();
  return true;
}

bool TDataModuleServer::IsRunning() const { return FServer->Running(); }
std::uint16_t TDataModuleServer::HttpPort() const { return FServer->HttpPort(); }
std::uint16_t TDataModuleServer::TcpPort() const { return FServer->TcpPort(); }

void TDataModuleServer::AttachHost(IServiceHost* host) {
  std::lock_guard<std::mutex> guard(FHostMutex);
  FHost = host;
}

IServiceHost* TDataModuleServer::Host() const {
  std::lock_guard<std::mutex> guard(FHostMutex);
  return FHost;
}

// Waiting for the UI thread may take a while: other calls must not queue
// behind it.
void TDataModuleServer::SyncAddMessage(const std::string& mess) {
  if (IServiceHost* host = Host()) {
    remoting::WorkerPool::BlockingScope waiting;
    host->SyncAddMessage(mess);
  } else TLogging::Send("PelmServer " + mess, TLogSeverity::info);
}

void TDataModuleServer::DSServer1Error(const std::string& message) { SyncAddMessage("PelServer Error " + message); }

void TDataModuleServer::DSServer1Trace(const std::string& traceInfo) {
  TLogging::Send("PelmServer Trace " + traceInfo, TLogSeverity::info);
}

void TDataModuleServer::Broadcast(const std::string& AChannel, const std::string& AMessage) {
  if (!FServer) {
    TLogging::Send("PelmServer DSServer not defined so broadcast failed " + JSONQuotedASCII(AMessage),
                   TLogSeverity::info);
    return;
  }
  try {
    const std::string text = JSONQuotedASCII(AMessage);
    FServer->Channels().Broadcast(AChannel, text);  // whether anyone got it is not our concern
    if (FComputers) FComputers->Notify();
    TLogging::Send("PelmServer broadcast sent channel " + AChannel + " message " + text, TLogSeverity::info);
  } catch (const std::exception& e) {
    LogStateChangeError(e);
  }
}

// After every change: a seat whose owner's session ended unnoticed (closed,
// or gone with the service) starts its wait here at the latest.
void TDataModuleServer::UpdateStatus() {
  std::lock_guard<std::recursive_mutex> guard(GameLock);
  if (FFairPlay) FFairPlay->NoticeGoneOwners();
  GameEngine.SetStatusText(Status());
}

// Every change gets its own broadcast and its own rebuild of the page, in
// series with every other change.
void TDataModuleServer::UpdateProcedure() {
  try {
    Broadcast("PelmUpdate", "updateneeded");
    UpdateStatus();
  } catch (const std::exception& e) {
    LogStateChangeError(e);
  }
}

// Broadcasts and status rebuilds belong to the UI thread, which serialises
// them; with no host yet, the module's own mutex does. The window's line is
// added in the same visit to the UI thread, right after the procedure.
void TDataModuleServer::StateChange() {
  static const std::string Message = "Broadcasting update needed";
  remoting::WorkerPool::BlockingScope waiting;
  try {
    if (IServiceHost* host = Host()) {
      host->RunOnUiAndWait([this, host] {
        UpdateProcedure();
        host->SyncAddMessage(Message);
      });
    } else {
      {
        std::lock_guard<std::mutex> guard(FUpdateMutex);
        UpdateProcedure();
      }
      SyncAddMessage(Message);
    }
  } catch (const std::exception& e) {
    LogStateChangeError(e);
  }
}
