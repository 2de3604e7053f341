#pragma once
// One bot: its own HTTP session, shared by its call connection and its
// tunnel. Each "updateneeded" marks its view stale; its worker thread then
// fetches the player update, audits it, and makes at most one move. Updates
// that arrive while it works coalesce into one more fetch, so it always acts
// on a view fetched after its own previous move was answered.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "BotTable.h"
#include "Discovery.h"
#include "HttpConnection.h"
#include "LatencyStats.h"
#include "PelmApi.h"
#include "TunnelListener.h"

class BotPlayer {
public:
  BotPlayer(int index, const ServerAddress& server, BotTable& table, bool dealer);
  ~BotPlayer();

  void OpenTunnel();  // the bot's first request: it makes the session
  void Register();    // RegisterPlayer(name, client id)
  void Deal();        // dealer only, before the workers start
  void StartPlaying();
  void RequestNewDeal();  // dealer only: abandon the running game
  void StopPlaying();

  const std::string& Name() const { return name_; }
  TunnelListener& Tunnel() { return *tunnel_; }
  PelmApi& Api() { return api_; }  // only while the worker is not running
  const LatencyRecorder& Latencies() const { return latencies_; }
  long CallsMade() const { return callsMade_; }

private:
  void Work();
  void Step();
  void DealNext();
  // The state-changing call of a move; answers the reason text ("" = accepted).
  std::string Send(const Move& move);
  std::string Describe(const Move& move) const;
  void CountCall();

  const int index_;
  const std::string name_, keyName_;
  // What the seat is registered with: its token under fair play, so never
  // the tunnel's id, which the status page lists.
  std::string seatToken_;
  const bool dealer_;
  BotTable& table_;
  std::shared_ptr<SessionId> session_;
  HttpConnection http_;
  LatencyRecorder latencies_;
  PelmApi api_;
  std::unique_ptr<TunnelListener> tunnel_;
  int id_ = -1;
  long callsMade_ = 0;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stale_ = false, stop_ = false, newDealRequested_ = false;
  std::thread worker_;

  // A move refused on a view that had not changed is not tried again on it.
  std::string refusedView_;
  std::optional<Move> refusedMove_;
  int consecutiveErrors_ = 0;
};
