#pragma once
#include <stdexcept>
#include <string>

// Raised when an index (a seat, a list position, a player id) lies outside
// what the list holds. Travels out of the engine to the remote caller.
class EListOutOfRange : public std::out_of_range {
public:
  using std::out_of_range::out_of_range;
};

// Raised when an operation cannot be carried out (for example a full table).
class EPelmError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
