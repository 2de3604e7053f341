#pragma once
// The remote game operations: thin shells around GameEngine. Each takes
// GameLock around its engine work and answers a JSON value text (compact);
// the state-changing ones ask their module for an update broadcast after the
// lock is released, on every exit path.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

class TDataModuleServer;
namespace remoting { class MethodTable; }

class TServerMethods1 {
public:
  // ACaller: the caller's session id, which fair play goes by.
  explicit TServerMethods1(TDataModuleServer& AModule, std::string ACaller = {})
      : FModule(AModule), FCaller(std::move(ACaller)) {}

  // Players and PlayerUpdate may run on an I/O thread: their text is mostly
  // cached, and what PlayerUpdate logs and notifies is only queued (a push to
  // the log writer, an event posted to the UI thread), so neither ever waits
  // there; they throw remoting::WouldWait, before doing anything, rather than
  // wait for GameLock. ServerStatus, which copies and escapes a page of
  // hundreds of kilobytes, stays on the workers.
  std::string Players();
  // The same two documents as whole reply bodies, {"result":[<document>]}:
  // written once per state and shared by every caller that asks for it.
  std::shared_ptr<const std::string> PlayersReply();
  std::shared_ptr<const std::string> PlayerUpdateReply(const std::string& AName);
  std::string RegisterPlayer(const std::string& AName, const std::string& AClientID);
  std::string DeletePlayer(const std::string& AName);
  std::string KillCard(std::int32_t APlayerID, std::int32_t ACard, std::int32_t ATarget);
  std::string PlayCard(std::int32_t APlayerID, std::int32_t ACard);
  std::string EndTurn(std::int32_t APlayerID);
  std::string NewGame();
  std::string PlayerUpdate(const std::string& AName);
  std::string PlayerSetClientID(const std::string& AName, const std::string& AClientID);
  std::string Deal();
  std::string ServerStatus();
  // Seats a computer player ("easy" or "strong") between games, answering
  // its name; refused with an error for another level, a full table or a
  // running game.
  std::string AddComputerPlayer(const std::string& ALevel);
  // The display names of the computer seats, as a JSON array in seat order.
  std::string ComputerPlayers();
  void StateChange();
  // Only in fair play, where it is refused: the table is reset by the host.
  std::string Reset();

private:
  template <class Work>
  std::string ChangingState(Work&& work);
  // The documents of the two quick readers as this caller may see them.
  std::shared_ptr<const std::string> FairPlayersReply();
  std::shared_ptr<const std::string> FairPlayerUpdateReply(const std::string& AName);

  // The module whose server hands this class out: the one to broadcast on.
  TDataModuleServer& FModule;
  const std::string FCaller;
};

// Adds class "TServerMethods1" with its operations (Reset only in fair play)
// to `table`; calls are served for `module`.
void RegisterServerMethods(remoting::MethodTable& table, TDataModuleServer& module);
