#pragma once
// Fair play: a seat belongs to whoever took it, and a hand is seen by its
// owner alone. Who may act for a seat and whose hand a caller sees is
// decided here, from the caller's identity, before the engine is asked; the
// engine knows nothing of sessions.
//
// A caller is named by its session id. A network session id is always three
// decimal numbers, so an identity of another shape (a computer player's, say)
// can never be passed off by a client. The empty identity owns nothing.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "SeatToken.h"

// A call that fair play refuses. It is refused before the engine is asked:
// nothing changed, so nothing is broadcast.
class EFairPlayRefusal : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

enum class TSeatOwnerKind {
  Session,   // a client, through its session; the token brings the seat back
  Computer,  // a computer player, acting under an identity of its own
};

class TFairPlay {
public:
  using Clock = std::chrono::steady_clock;
  // What fair play needs to know of the framework's sessions.
  struct TSessions {
    std::function<bool(const std::string& ASession)> live;
    std::function<Clock::time_point()> now;
  };
  // A seat whose owner has held no live session this long may be taken over.
  static constexpr std::chrono::minutes AbandonedAfter{10};

  explicit TFairPlay(TSessions ASessions);

  // Every call but SessionEnded is made with GameLock held.

  enum class TClaim { NewSeat, Rejoin, TakeOver };
  // Whether ACaller may register AName with AToken, and as what; throws
  // EFairPlayRefusal ("The name Ann is taken", ...) when not.
  TClaim ClaimName(const std::string& AName, const std::string& AToken, const std::string& ACaller);
  // After the engine has seated AId for a claim: ACaller owns it, with AToken.
  void Seated(std::int32_t AId, const std::string& AToken, const std::string& ACaller);
  // A computer player's seat, acting as AIdentity (never a network session's
  // shape); any seated player may remove it.
  void SeatedComputer(std::int32_t AId, const std::string& AIdentity);
  // After the engine has removed AId.
  void Removed(std::int32_t AId);

  // Each throws EFairPlayRefusal when ACaller may not. A name or id that is
  // not seated passes: the engine answers it as it always has.
  void CheckActsFor(std::int32_t APlayerID, const std::string& ACaller);
  void CheckActsForName(const std::string& AName, const std::string& ACaller);
  void CheckRemoves(const std::string& AName, const std::string& ACaller);
  void CheckDeals(const std::string& ACaller);
  [[noreturn]] static void RefuseReset();

  // The id of the seat ACaller owns, if any.
  std::optional<std::int32_t> SeatOf(const std::string& ACaller);
  // Starts the wait of every seat whose owner's session has ended unnoticed.
  void NoticeGoneOwners();

  // A session ended by itself; any thread, GameLock or not.
  void SessionEnded(const std::string& ASession);

  std::optional<TSeatOwnerKind> OwnerKind(std::int32_t AId);

private:
  struct TOwner {
    TSeatOwnerKind kind = TSeatOwnerKind::Session;
    TSeatToken token;
    std::string identity;  // the owning session, or the computer's identity
    std::optional<Clock::time_point> goneSince;  // when the owner was first found without a session
  };

  // FMutex held from here on.
  void ForgetStaleSeats();
  TOwner* OwnerOf(std::int32_t AId);
  std::optional<std::int32_t> SeatOfLocked(const std::string& ACaller);
  bool IsOwner(const TOwner& AOwner, const std::string& ACaller) const;
  bool Abandoned(TOwner& AOwner);
  [[noreturn]] void RefuseNotSeatedAs(std::int32_t AId) const;

  const TSessions FSessions;
  std::mutex FMutex;
  std::map<std::int32_t, TOwner> FOwners;
  std::uint32_t FSeatingGeneration = 0;
};
