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
