#pragma once
// The text of the last document written, kept with the fingerprint of the
// state it was written from. Writing a document costs far more than
// comparing fingerprints, and clients fetch the same state many times
// between two changes.

#include <memory>
#include <mutex>
#include <string>

class TDocumentTextCache {
public:
  // The text stored for exactly this fingerprint, or null.
  std::shared_ptr<const std::string> Find(const std::string& fingerprint) const;
  // Replaces what is kept. Racing writers may store an older state last:
  // harmless, since a text is only ever found with its own fingerprint.
  void Store(std::string fingerprint, std::shared_ptr<const std::string> text);

private:
  mutable std::mutex FMutex;
  std::string FFingerprint;
  std::shared_ptr<const std::string> FText;
};
