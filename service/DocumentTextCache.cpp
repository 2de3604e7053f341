/*
 * Each cache keeps one fingerprint and text pair under its mutex. Per viewer, one shared cache is
 * handed out from a map that is emptied whole once it grows past its bound.
 */
#include "DocumentTextCache.h"

#include <utility>

std::shared_ptr<const std::string> TDocumentTextCache::Find(const std::string& fingerprint) const {
  std::lock_guard<std::mutex> guard(FMutex);
  return FText && FFingerprint == fingerprint ? FText : nullptr;
}

void TDocumentTextCache::Store(std::string fingerprint, std::shared_ptr<const std::string> text) {
  std::lock_guard<std::mutex> guard(FMutex);
  FFingerprint = std::move(fingerprint);
  FText = std::move(text);
}

std::shared_ptr<TDocumentTextCache> TViewerTextCaches::For(std::int32_t AViewer) {
  std::lock_guard<std::mutex> guard(FMutex);
  std::shared_ptr<TDocumentTextCache>& cache = FCaches[AViewer];
  if (!cache) {
    // The size already counts the entry just made, so the 65th viewer clears them all; holders of
    // the dropped caches keep theirs.
    if (FCaches.size() > MaxViewers) {
      FCaches.clear();
      return FCaches[AViewer] = std::make_shared<TDocumentTextCache>();
    }
    cache = std::make_shared<TDocumentTextCache>();
  }
  return cache;
}
