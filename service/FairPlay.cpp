#include "FairPlay.h"

#include <utility>
#include <vector>

#include "uPelmEngine.h"

namespace {

const TPlayer& PlayerWithID(std::int32_t AId) {
  const TPlayers& players = GameEngine.Players();
  return players[players.SeatOfID(AId)];
}

[[noreturn]] void Refuse(const std::string& AMessage) { throw EFairPlayRefusal(AMessage); }

}  // namespace

TFairPlay::TFairPlay(TSessions ASessions) : FSessions(std::move(ASessions)) {}

// Ids start again from 0 after a reset, and a removed player's id is never
// seated again before one: a record is only good while its id is seated in
// the seating it was made for.
void TFairPlay::ForgetStaleSeats() {
  const std::uint32_t generation = GameEngine.SeatingGeneration();
  if (generation != FSeatingGeneration) {
    FOwners.clear();
    FSeatingGeneration = generation;
  }
  for (auto it = FOwners.begin(); it != FOwners.end();)
    it = GameEngine.Players().SeatOfID(it->first) < 0 ? FOwners.erase(it) : std::next(it);
}

TFairPlay::TOwner* TFairPlay::OwnerOf(std::int32_t AId) {
  const auto found = FOwners.find(AId);
  return found == FOwners.end() ? nullptr : &found->second;
}

bool TFairPlay::IsOwner(const TOwner& AOwner, const std::string& ACaller) const {
  return !ACaller.empty() && SameSecret(AOwner.identity, ACaller);
}

std::optional<std::int32_t> TFairPlay::SeatOfLocked(const std::string& ACaller) {
  for (const auto& [id, owner] : FOwners)
    if (IsOwner(owner, ACaller)) return id;
  return std::nullopt;
}

// A computer never leaves; a client's seat waits for its token until the
// owner has been without a live session for AbandonedAfter.
bool TFairPlay::Abandoned(TOwner& AOwner) {
  if (AOwner.kind != TSeatOwnerKind::Session) return false;
  if (FSessions.live(AOwner.identity)) {
    AOwner.goneSince.reset();
    return false;
  }
  const Clock::time_point now = FSessions.now();
  if (!AOwner.goneSince) AOwner.goneSince = now;
  return now - *AOwner.goneSince >= AbandonedAfter;
}

void TFairPlay::RefuseNotSeatedAs(std::int32_t AId) const {
  Refuse("You are not seated as " + PlayerWithID(AId).DisplayName);
}

TFairPlay::TClaim TFairPlay::ClaimName(const std::string& AName, const std::string& AToken,
                                       const std::string& ACaller) {
  std::lock_guard<std::mutex> guard(FMutex);
  ForgetStaleSeats();
  if (ACaller.empty()) Refuse("A seat needs a session");
  const std::int32_t id = GameEngine.Players().Exists(AName);
  TClaim claim = TClaim::NewSeat;
  if (id >= 0) {
    TOwner* owner = OwnerOf(id);
    if (!owner) {
      claim = TClaim::TakeOver;  // seated without an owner: the first claim has it
    } else if (owner->kind == TSeatOwnerKind::Session && owner->token.Matches(AToken)) {
      claim = TClaim::Rejoin;
    } else if (Abandoned(*owner)) {
      claim = TClaim::TakeOver;
    } else {
      Refuse("The name " + PlayerWithID(id).DisplayName + " is taken");
    }
  }
  // One seat per caller: a second one would show its owner two hands.
  const std::optional<std::int32_t> own = SeatOfLocked(ACaller);
  if (own && *own != id) Refuse("You are already seated as " + PlayerWithID(*own).DisplayName);
  return claim;
}

void TFairPlay::Seated(std::int32_t AId, const std::string& AToken, const std::string& ACaller) {
  std::lock_guard<std::mutex> guard(FMutex);
  ForgetStaleSeats();
  FOwners[AId] = TOwner{TSeatOwnerKind::Session, TSeatToken::Of(AToken), ACaller, std::nullopt};
}

void TFairPlay::SeatedComputer(std::int32_t AId, const std::string& AIdentity) {
  std::lock_guard<std::mutex> guard(FMutex);
  ForgetStaleSeats();
  FOwners[AId] = TOwner{TSeatOwnerKind::Computer, TSeatToken{}, AIdentity, std::nullopt};
}

void TFairPlay::Removed(std::int32_t AId) {
  std::lock_guard<std::mutex> guard(FMutex);
  FOwners.erase(AId);
}

void TFairPlay::CheckActsFor(std::int32_t APlayerID, const std::string& ACaller) {
  std::lock_guard<std::mutex> guard(FMutex);
  ForgetStaleSeats();
  if (GameEngine.Players().SeatOfID(APlayerID) < 0) return;
  const TOwner* owner = OwnerOf(APlayerID);
  if (!owner || !IsOwner(*owner, ACaller)) RefuseNotSeatedAs(APlayerID);
}

void TFairPlay::CheckActsForName(const std::string& AName, const std::string& ACaller) {
  const std::int32_t id = GameEngine.Players().Exists(AName);
  if (id >= 0) CheckActsFor(id, ACaller);
}

// Leaving is one's own business; a computer may be sent away by anyone at
// the table.
void TFairPlay::CheckRemoves(const std::string& AName, const std::string& ACaller) {
  const std::int32_t id = GameEngine.Players().Exists(AName);
  if (id < 0) return;
  {
    std::lock_guard<std::mutex> guard(FMutex);
    ForgetStaleSeats();
    const TOwner* owner = OwnerOf(id);
    if (owner && owner->kind == TSeatOwnerKind::Computer) {
      if (!SeatOfLocked(ACaller)) Refuse("Only a seated player can remove a computer player");
      return;
    }
  }
  CheckActsFor(id, ACaller);
}

void TFairPlay::CheckDeals(const std::string& ACaller) {
  if (!SeatOf(ACaller)) Refuse("Only a seated player can deal");
  if (GameEngine.GameInProgress()) Refuse("A game is running");
}

void TFairPlay::RefuseReset() { Refuse("Only the host can reset the table"); }

std::optional<std::int32_t> TFairPlay::SeatOf(const std::string& ACaller) {
  std::lock_guard<std::mutex> guard(FMutex);
  ForgetStaleSeats();
  return SeatOfLocked(ACaller);
}

void TFairPlay::NoticeGoneOwners() {
  std::lock_guard<std::mutex> guard(FMutex);
  for (auto& [id, owner] : FOwners) Abandoned(owner);
}

// The wait starts when the session ended, not when somebody first asks.
void TFairPlay::SessionEnded(const std::string& ASession) {
  std::lock_guard<std::mutex> guard(FMutex);
  for (auto& [id, owner] : FOwners)
    if (owner.kind == TSeatOwnerKind::Session && !owner.goneSince && SameSecret(owner.identity, ASession))
      owner.goneSince = FSessions.now();
}

std::optional<TSeatOwnerKind> TFairPlay::OwnerKind(std::int32_t AId) {
  std::lock_guard<std::mutex> guard(FMutex);
  ForgetStaleSeats();
  const TOwner* owner = OwnerOf(AId);
  return owner ? std::optional<TSeatOwnerKind>(owner->kind) : std::nullopt;
}
