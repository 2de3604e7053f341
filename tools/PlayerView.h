#pragma once
// A player update document read into plain structs: every hand, the table,
// the counts, the trump and whose turn it is. The bots decide from this.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <rapidjson/document.h>

class ViewError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

enum class SeatMode { Attacking = 0, Defending = 1, Other = 2 };

struct SeatView {
  std::string keyName;      // upper-case name, as in the "player<NAME>" key
  std::string displayName;
  int id = -1;
  SeatMode mode = SeatMode::Other;
  std::vector<int> hand;    // card numbers in hand order
  int count = 0;            // the hand's "count"
  int totalCount = 0;       // the hand's "totalcount"
};

struct TableCard {
  int card = -1;
  int owner = -1;
  int killingCard = -1;
  int killingCardOwner = 0;
  bool Killed() const { return killingCard >= 0; }
};

// What "loser" says when the last cards ran out together and nobody lost.
inline constexpr const char* kDrawText = "Nobody is Pelm!";

struct PlayerView {
  std::optional<std::string> loser;  // "%s is Pelm!" once the game is over, kDrawText after a draw
  std::vector<SeatView> seats;       // seating order
  std::vector<TableCard> table;
  int tableCount = 0;
  int tableTotal = 0;
  int cardsRemaining = 0;
  int cardsDead = 0;
  int trumpCard = -1;
  std::optional<std::string> currentPlayer;  // display name

  const SeatView* FindSeat(const std::string& keyName) const;
  const SeatView* CurrentSeat() const;  // by "currentplayer"; null when absent or unknown
  int TrumpSuit() const { return trumpCard / 13; }
  int NumNotKilled() const;
  int NumKilled() const { return static_cast<int>(table.size()) - NumNotKilled(); }
};

// Throws ViewError when a member is missing or not of the documented form.
PlayerView ParsePlayerView(const rapidjson::Value& document);
