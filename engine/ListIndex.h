#pragma once
// The one range check behind every indexed read of the engine's lists, so the
// remote caller always gets the same kind of message for a bad index.

#include <string>

#include "EngineErrors.h"

inline void CheckListIndex(int index, int count) {
  if (index >= 0 && index < count) return;
  if (count <= 0)
    throw EListOutOfRange("List index " + std::to_string(index) + " out of range (list is empty)");
  throw EListOutOfRange("List index " + std::to_string(index) + " out of range 0.." +
                        std::to_string(count - 1));
}
