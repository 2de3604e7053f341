#pragma once
// The server module: hosts the remote game service (HTTP and TCP transports,
// sessions, callback channels), broadcasts on channels, builds the HTML
// status page and keeps it in the engine.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class IServiceHost;
namespace remoting { class RemoteServer; class MethodTable; }

struct ServerOptions {
  std::uint16_t httpPort = 16000;  // 0 = ephemeral
  std::uint16_t tcpPort = 211;     // 0 = ephemeral
  std::chrono::milliseconds sessionTimeout{36000000};
};

class TDataModuleServer {
public:
  // Starts the service at once. A listener that cannot be bound is logged
  // and kept in StartupError(); the other one still runs.
  explicit TDataModuleServer(ServerOptions options = {});
  ~TDataModuleServer();
  TDataModuleServer(const TDataModuleServer&) = delete;
  TDataModuleServer& operator=(const TDataModuleServer&) = delete;

  std::string Status();
  // Sends the JSON string AMessage (given as its plain text) to every
  // callback on AChannel.
  void Broadcast(const std::string& AChannel, const std::string& AMessage);
  bool Start();  // false when already running; throws when a port cannot be bound
  bool Stop();   // always true
  void UpdateStatus();

  bool IsRunning() const;
  std::uint16_t HttpPort() const;  // bound port, 0 when not listening
  std::uint16_t TcpPort() const;
  const std::string& StartupError() const { return FStartupError; }

  // The host that owns the UI thread; nullptr detaches. Until one is
  // attached, messages for the main window are logged and dropped.
  void AttachHost(IServiceHost* host);
  IServiceHost* Host() const;

  // Framework events.
  void DSServer1Error(const std::string& message);
  void DSServer1Trace(const std::string& traceInfo);

  remoting::RemoteServer& DSServer1() { return *FServer; }

private:
  ServerOptions FOptions;
  std::unique_ptr<remoting::MethodTable> FMethods;
  std::unique_ptr<remoting::RemoteServer> FServer;
  std::string FStartupError;
  mutable std::mutex FHostMutex;
  IServiceHost* FHost = nullptr;
};

// The process-wide server module, assigned by the program entry.
extern TDataModuleServer* DataModuleServer;
