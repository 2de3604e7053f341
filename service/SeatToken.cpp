/*
 * Hashes seat tokens with SHA-256 through OpenSSL's EVP_Digest. Digests and secrets are compared
 * with CRYPTO_memcmp, whose running time does not depend on where the bytes differ.
 */
#include "SeatToken.h"

#include <stdexcept>

#include <openssl/crypto.h>
#include <openssl/evp.h>

TSeatToken TSeatToken::Of(const std::string& AToken) {
  TSeatToken result;
  unsigned int size = 0;
  if (EVP_Digest(AToken.data(), AToken.size(), result.FDigest.data(), &size, EVP_sha256(), nullptr) != 1 ||
      size != result.FDigest.size())
    throw std::runtime_error("SHA-256 is not available");
  return result;
}

bool TSeatToken::Matches(const std::string& AToken) const {
  // Hashing the candidate first means the comparison always covers 32 bytes, whatever the length
  // of the token shown.
  const TSeatToken other = Of(AToken);
  return CRYPTO_memcmp(FDigest.data(), other.FDigest.data(), FDigest.size()) == 0;
}

bool SameSecret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}
