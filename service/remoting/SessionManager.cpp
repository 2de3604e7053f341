#include "SessionManager.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <system_error>

namespace remoting {

namespace {

void RandomBytes(void* buffer, std::size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ssize_t got = getrandom(out, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // No getrandom: the standard source, which reads the same pool.
      std::random_device device;
      for (; size > 0; --size) *out++ = static_cast<unsigned char>(device());
      return;
    }
    out += got;
    size -= static_cast<std::size_t>(got);
  }
}

std::string NewId() {
  std::uint32_t numbers[3];
  RandomBytes(numbers, sizeof numbers);
  char text[40];
  std::snprintf(text, sizeof text, "%u.%u.%u", static_cast<unsigned>(numbers[0]), static_cast<unsigned>(numbers[1]),
                static_cast<unsigned>(numbers[2]));
  return text;
}

}  // namespace

SessionManager::SessionManager(std::chrono::milliseconds timeout, std::size_t maxSessions, EndHandler onEnd,
                               NowFunction now)
    : FTimeout(timeout),
      FMaxSessions(maxSessions == 0 ? 1 : maxSessions),
      FOnEnd(std::move(onEnd)),
      FNow(now ? std::move(now) : NowFunction([] { return Clock::now(); })) {}

bool SessionManager::KeepIfHeld(Clock::time_point now) {
  {
    std::lock_guard<std::mutex> guard(FHolds->mutex);
    if (FHolds->count.count(FRecent.back()) == 0) return false;
  }
  auto& entry = FSessions.find(FRecent.back())->second;
  entry.lastUse = now;
  FRecent.splice(FRecent.begin(), FRecent, entry.position);
  return true;
}

std::shared_ptr<void> SessionManager::Hold(const std::string& id) {
  {
    std::lock_guard<std::mutex> guard(FHolds->mutex);
    ++FHolds->count[id];
  }
  return std::shared_ptr<void>(nullptr, [holds = FHolds, id](void*) {
    std::lock_guard<std::mutex> guard(holds->mutex);
    auto found = holds->count.find(id);
    if (found != holds->count.end() && --found->second == 0) holds->count.erase(found);
  });
}

void SessionManager::DropExpired(Clock::time_point now, Ended& ended) {
  // Least recently used last: the expired ones are all at the back.
  for (std::size_t kept = 0; !FRecent.empty();) {
    const auto found = FSessions.find(FRecent.back());
    if (now - found->second.lastUse < FTimeout) break;
    if (kept < FSessions.size() && KeepIfHeld(now)) {
      ++kept;
      continue;
    }
    ended.emplace_back(found->first, EndReason::Expired);
    FSessions.erase(found);
    FRecent.pop_back();
  }
}

void SessionManager::Report(const Ended& ended) const {
  if (!FOnEnd) return;
  for (const auto& [id, reason] : ended) FOnEnd(id, reason);
}

std::string SessionManager::Create() {
  Ended ended;
  std::string id;
  {
    std::lock_guard<std::mutex> guard(FMutex);
    const auto now = FNow();
    DropExpired(now, ended);
    do id = NewId();
    while (FSessions.count(id) != 0);
    FRecent.push_front(id);
    FSessions.emplace(id, Entry{FRecent.begin(), now});
    for (std::size_t kept = 0; FSessions.size() > FMaxSessions;) {
      if (kept < FSessions.size() && KeepIfHeld(now)) {
        ++kept;
        continue;
      }
      ended.emplace_back(FRecent.back(), EndReason::Evicted);
      FSessions.erase(FRecent.back());
      FRecent.pop_back();
    }
  }
  Report(ended);
  return id;
}

bool SessionManager::Touch(const std::string& id) {
  Ended ended;
  bool live = false;
  {
    std::lock_guard<std::mutex> guard(FMutex);
    const auto now = FNow();
    DropExpired(now, ended);
    const auto found = FSessions.find(id);
    if (found != FSessions.end()) {
      live = true;
      found->second.lastUse = now;
      FRecent.splice(FRecent.begin(), FRecent, found->second.position);
    }
  }
  Report(ended);
  return live;
}

bool SessionManager::Close(const std::string& id) {
  std::lock_guard<std::mutex> guard(FMutex);
  const auto found = FSessions.find(id);
  if (found == FSessions.end()) return false;
  const bool live = FNow() - found->second.lastUse < FTimeout;
  FRecent.erase(found->second.position);
  FSessions.erase(found);
  return live;
}

void SessionManager::CloseAll() {
  std::lock_guard<std::mutex> guard(FMutex);
  FSessions.clear();
  FRecent.clear();
}

std::size_t SessionManager::Count() {
  Ended ended;
  std::size_t count = 0;
  {
    std::lock_guard<std::mutex> guard(FMutex);
    DropExpired(FNow(), ended);
    count = FSessions.size();
  }
  Report(ended);
  return count;
}

std::chrono::milliseconds SessionManager::Remaining(const std::string& id) {
  std::lock_guard<std::mutex> guard(FMutex);
  const auto found = FSessions.find(id);
  if (found == FSessions.end()) return std::chrono::milliseconds(0);
  const auto left = FTimeout - std::chrono::duration_cast<std::chrono::milliseconds>(FNow() - found->second.lastUse);
  return left > std::chrono::milliseconds(0) ? left : std::chrono::milliseconds(0);
}

}  // namespace remoting
