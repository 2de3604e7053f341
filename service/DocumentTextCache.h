#pragma once
// The text of the last document written, kept with the fingerprint of the
// state it was written from. Writing a document costs far more than
// comparing fingerprints, and clients fetch the same state many times
// between two changes.

#include <cstddef>
#include <cstdint>
#include <map>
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

// One text cache per viewer, for documents that differ by who asks. A
// viewer is a small number (a seat's id, or -1 for a caller without one).
class TViewerTextCaches {
public:
  // The cache of AViewer; it stays valid for its holder whatever happens to
  // the others.
  std::shared_ptr<TDocumentTextCache> For(std::int32_t AViewer);

private:
  // Ids grow as players come and go: past this many viewers, the old caches
  // are let go.
  static constexpr std::size_t MaxViewers = 64;
  std::mutex FMutex;
  std::map<std::int32_t, std::shared_ptr<TDocumentTextCache>> FCaches;
};
