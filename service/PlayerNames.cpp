/*
 * Checks a player name in one pass over its bytes once it is known to be valid UTF-8. It refuses
 * C0 controls, DEL and C1 controls, and counts characters so that it can enforce
 * MaxPlayerNameCharacters.
 */
#include "PlayerNames.h"

#include <stdexcept>

#include "Utf8Text.h"

void CheckPlayerName(const std::string& AName) {
  if (!remoting::IsValidUtf8(AName)) throw std::invalid_argument("A player name must be valid UTF-8");
  std::size_t characters = 0;
  for (std::size_t i = 0; i < AName.size(); ++i) {
    const auto byte = static_cast<unsigned char>(AName[i]);
    // U+0080..U+009F are the two bytes C2 80..C2 9F.
    const bool c1 = byte == 0xC2 && i + 1 < AName.size() && static_cast<unsigned char>(AName[i + 1]) <= 0x9F;
    if (byte < 0x20 || byte == 0x7F || c1)
      throw std::invalid_argument("A player name must not contain control characters");
    // Continuation bytes have the form 10xxxxxx, so counting only the other bytes counts code
    // points: a two-byte character such as C3 A9 counts once.
    if ((byte & 0xC0) != 0x80) ++characters;
  }
  if (characters > MaxPlayerNameCharacters)
    throw std::invalid_argument("A player name must not be longer than " +
                                std::to_string(MaxPlayerNameCharacters) + " characters");
}
