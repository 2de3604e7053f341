#pragma once
// A seat's token is a secret: whoever shows it sits in the seat. Only its
// SHA-256 digest is kept, so nothing that reads the server's memory or a
// core file learns a token, and secrets are compared in constant time, so
// the time of a refusal tells nothing about how close a guess came.

#include <array>
#include <string>

class TSeatToken {
public:
  static TSeatToken Of(const std::string& AToken);
  bool Matches(const std::string& AToken) const;

private:
  std::array<unsigned char, 32> FDigest{};
};

// Equal texts, compared in a time that depends only on their lengths.
bool SameSecret(const std::string& a, const std::string& b);
