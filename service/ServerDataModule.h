#pragma once
// The server module: hosts the remote game service (HTTP and TCP transports,
// sessions, callback channels), broadcasts on channels, builds the HTML
// status page and keeps it in the engine.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "DocumentTextCache.h"

class IServiceHost;
class TFairPlay;
class TJSONBlockCache;
class TKeyedJSONBlock;
class TPlayer;
class TComputerPlayers;
namespace remoting { class RemoteServer; class MethodTable; struct ChannelInfo; }

struct ServerOptions {
  std::uint16_t httpPort = 16000;  // 0 = ephemeral
  std::uint16_t tcpPort = 211;     // 0 = ephemeral
  std::chrono::milliseconds sessionTimeout{36000000};
  std::chrono::milliseconds computerDelay{700};  // before each computer player's move
  // Seats owned, hands private (TFairPlay); off, every reply is the original's.
  bool fairPlay = false;
  // The sessions' clock, and with it fair play's (empty: steady_clock).
  std::function<std::chrono::steady_clock::time_point()> now{};
  // Reverse proxies whose X-Forwarded-For names the client (--trusted-proxy).
  std::vector<boost::asio::ip::address> trustedProxies;
};

class TDataModuleServer {
public:
  // Starts the service at once. A listener that cannot be bound is logged
  // and kept in StartupError(): without HTTP nothing runs, without TCP the
  // HTTP service still does.
  explicit TDataModuleServer(ServerOptions options = {});
  // Waits for the operations in flight, some of which may be waiting for the
  // host's UI thread: destroy the module where that cannot deadlock (off the
  // UI thread, or once the host's RunOnUiAndWait returns without running).
  virtual ~TDataModuleServer();
  TDataModuleServer(const TDataModuleServer&) = delete;
  TDataModuleServer& operator=(const TDataModuleServer&) = delete;

  std::string Status();
  // Sends the JSON string AMessage (given as its plain text) to every
  // callback on AChannel.
  void Broadcast(const std::string& AChannel, const std::string& AMessage);
  // False when already running; throws when the HTTP port cannot be bound.
  // A TCP port that cannot be bound goes to the error event and the service
  // runs without it.
  bool Start();
  void SetHttpPort(std::uint16_t port);  // for the next Start; 0 = ephemeral
  bool Stop();   // always true
  void UpdateStatus();

  // After a state change: broadcasts "updateneeded" and rebuilds the stored
  // status page on the UI thread, waits for both, then tells the main window.
  // Never fails. Not to be called while holding GameLock.
  void StateChange();
  // Hands a line to the main window's message list and waits for it; with no
  // host attached the line is only logged ("PelmServer " + text).
  void SyncAddMessage(const std::string& mess);

  bool IsRunning() const;  // the HTTP service listens
  std::uint16_t HttpPort() const;  // bound port, 0 when not listening
  std::uint16_t TcpPort() const;
  const std::string& StartupError() const { return FStartupError; }

  // The host that owns the UI thread; nullptr detaches. Until one is
  // attached, messages for the main window are logged and dropped. The host
  // must outlive every call in flight: stop the service before destroying it.
  void AttachHost(IServiceHost* host);
  IServiceHost* Host() const;

  // Framework events.
  void DSServer1Error(const std::string& message);
  void DSServer1Trace(const std::string& traceInfo);

  remoting::RemoteServer& DSServer1() { return *FServer; }
  // The computer players and the thread they play from.
  TComputerPlayers& Computers() { return *FComputers; }
  // The last players document written by the Players operation.
  TDocumentTextCache& PlayersText() { return FPlayersText; }
  // The last player update document written by the PlayerUpdate operation.
  TDocumentTextCache& PlayerUpdateText() { return FPlayerUpdateText; }
  // Fair play's decisions; null when it is off.
  TFairPlay* FairPlay() { return FFairPlay.get(); }
  // In fair play each caller has its own documents, kept per seat.
  TViewerTextCaches& PlayersTexts() { return FPlayersTexts; }
  TViewerTextCaches& PlayerUpdateTexts() { return FPlayerUpdateTexts; }

protected:
  // One item of the players list. A seam for tests of a failing section; a
  // subclass that overrides it must Stop() in its own destructor.
  virtual std::string PlayerItemHTML(const TPlayer& APlayer);

private:
  void UpdateProcedure();
  std::string ChannelsHTML();
  std::string ChannelConnectionsHTML(const remoting::ChannelInfo& AChannel);
  std::string PlayersHTML();
  void AppendServerStatusHTML(std::string& page);
  void AppendPlayerUpdatesHTML(std::string& page);

  ServerOptions FOptions;
  std::unique_ptr<TFairPlay> FFairPlay;  // before the server, whose sessions report to it
  std::unique_ptr<remoting::MethodTable> FMethods;
  std::unique_ptr<remoting::RemoteServer> FServer;
  std::unique_ptr<TComputerPlayers> FComputers;
  std::string FStartupError;
  mutable std::mutex FHostMutex;
  IServiceHost* FHost = nullptr;
  // Without a host, update procedures run on the callers' threads, one at a
  // time, as they would on the UI thread. Taken before GameLock, never after.
  std::mutex FUpdateMutex;
  TDocumentTextCache FPlayersText;
  TDocumentTextCache FPlayerUpdateText;
  TViewerTextCaches FPlayersTexts;
  TViewerTextCaches FPlayerUpdateTexts;
  // The escaped JSON blocks of the last status page with the documents they
  // show, reused while the documents stay the same. Only touched by Status,
  // which holds GameLock throughout.
  std::unique_ptr<TJSONBlockCache> FServerStatusBlock;
  std::unique_ptr<TKeyedJSONBlock> FPlayerUpdateBlock;
  std::optional<std::string> FChannelsBlock;  // the channels section as of FChannelsGeneration
  std::uint64_t FChannelsGeneration = 0;
  std::size_t FLastPageSize = 0;
};

// The process-wide server module, assigned by the program entry.
extern TDataModuleServer* DataModuleServer;
