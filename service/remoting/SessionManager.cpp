/*
 * Keeps sessions in a hash table keyed by three random 32-bit numbers and in a list ordered by
 * last use; each entry holds its list position, so renewing splices it to the front and the least
 * recently used sits at the back. Expiry and the cap both trim from that back under FMutex, gather
 * the ended ids and report them only after the lock is released. Holds sit in a separately locked
 * table shared with their releasers; whenever both locks are held, FMutex was taken first.
 */
#include "SessionManager.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <random>
#include <system_error>

namespace remoting {

namespace {

void RandomBytes(void* buffer, std::size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    // getrandom may return fewer bytes than asked, so the loop advances past each piece and
    // retries after an interrupted call until the buffer is full.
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

}  // namespace

// Exactly three dot-separated decimals: "7.0.42" parses, while "07.0.42", "7.0", "7.0.42." and
// "4294967296.0.1" do not; the 11-digit cap keeps the uint64 from overflowing, and a twelfth digit
// then fails the dot or end check.
std::optional<SessionManager::Key> SessionManager::Parse(const std::string& id) {
  std::uint32_t numbers[3];
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    if (i > 0 && (at >= id.size() || id[at++] != '.')) return std::nullopt;
    const std::size_t first = at;
    std::uint64_t value = 0;
    while (at < id.size() && id[at] >= '0' && id[at] <= '9' && at - first < 11) value = value * 10 + (id[at++] - '0');
    const std::size_t digits = at - first;
    // "%u" writes no leading zero and no sign: another spelling is another id.
    if (digits == 0 || (digits > 1 && id[first] == '0') || value > UINT32_MAX) return std::nullopt;
    numbers[i] = static_cast<std::uint32_t>(value);
  }
  if (at != id.size()) return std::nullopt;
  return Key{numbers[0], numbers[1], numbers[2]};
}

std::string SessionManager::Text(const Key& key) {
  // The longest text, three times 4294967295 with two dots, is 32 characters, within the 40-byte
  // buffer.
  char text[40];
  std::snprintf(text, sizeof text, "%u.%u.%u", static_cast<unsigned>(key.a), static_cast<unsigned>(key.b),
                static_cast<unsigned>(key.c));
  return text;
}

SessionManager::Key SessionManager::NewKey() {
  // 768 words serve 256 keys per refill, taken three at a time from the top down.
  if (FRandomLeft < 3) {
    RandomBytes(FRandom, sizeof FRandom);
    FRandomLeft = std::size(FRandom);
  }
  FRandomLeft -= 3;
  const std::uint32_t* n = FRandom + FRandomLeft;
  return Key{n[0], n[1], n[2]};
}

// A cap of zero is taken as one; without a clock function, steady_clock is read.
SessionManager::SessionManager(std::chrono::milliseconds timeout, std::size_t maxSessions, EndHandler onEnd,
                               NowFunction now)
    : FTimeout(timeout),
      FMaxSessions(maxSessions == 0 ? 1 : maxSessions),
      FOnEnd(std::move(onEnd)),
      FNow(now ? std::move(now) : NowFunction([] { return Clock::now(); })) {}

// The back session is kept only when held, or seated if keepSeated; keeping renews its last use,
// so a kept expired session starts a fresh time-out.
bool SessionManager::KeepIfHeld(Clock::time_point now, bool keepSeated) {
  const Key& last = FRecent.back();
  bool keep = keepSeated && std::any_of(FSeats.begin(), FSeats.end(), [&](const auto& seat) { return seat.second == last; });
  if (!keep) {
    std::lock_guard<std::mutex> guard(FHolds->mutex);
    if (FHolds->count.count(last) == 0) return false;
  }
  auto& entry = FSessions.find(FRecent.back())->second;
  entry.lastUse = now;
  FRecent.splice(FRecent.begin(), FRecent, entry.position);
  return true;
}

std::shared_ptr<void> SessionManager::Hold(const std::string& id) {
  const auto key = Parse(id);
  if (!key) return nullptr;  // names no session: there is nothing to keep
  {
    std::lock_guard<std::mutex> guard(FHolds->mutex);
    ++FHolds->count[*key];
  }
  // The deleter captures the shared hold table, so a release after the manager is gone still finds
  // it; the count is kept by key whether or not such a session exists.
  return std::shared_ptr<void>(nullptr, [holds = FHolds, key = *key](void*) {
    std::lock_guard<std::mutex> guard(holds->mutex);
    auto found = holds->count.find(key);
    if (found != holds->count.end() && --found->second == 0) holds->count.erase(found);
  });
}

void SessionManager::DropExpired(Clock::time_point now, Ended& ended) {
  // Least recently used last: the expired ones are all at the back.
  for (std::size_t kept = 0; !FRecent.empty();) {
    const auto found = FSessions.find(FRecent.back());
    if (now - found->second.lastUse < FTimeout) break;
    // A kept session now has lastUse = now, so on reaching the back again the time check ends the
    // loop; seated sessions still expire here.
    if (kept < FSessions.size() && KeepIfHeld(now)) {
      ++kept;
      continue;
    }
    if (FOnEnd) ended.emplace_back(Text(found->first), EndReason::Expired);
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
  Key key;
  {
    std::lock_guard<std::mutex> guard(FMutex);
    const auto now = FNow();
    DropExpired(now, ended);
    do key = NewKey();
    while (FSessions.count(key) != 0);
    FRecent.push_front(key);
    FSessions.emplace(key, Entry{FRecent.begin(), now});
    // Held or seated sessions are rotated to the front instead, but once kept reaches the table
    // size the back one goes anyway: three held sessions over a cap of 2 are kept three times,
    // then one is evicted.
    for (std::size_t kept = 0; FSessions.size() > FMaxSessions;) {
      if (kept < FSessions.size() && KeepIfHeld(now, true)) {
        ++kept;
        continue;
      }
      if (FOnEnd) ended.emplace_back(Text(FRecent.back()), EndReason::Evicted);
      FSessions.erase(FRecent.back());
      FRecent.pop_back();
    }
  }
  Report(ended);
  return Text(key);
}

// Draws a key not in the table but never inserts it, so Touch and Live will not find it.
std::string SessionManager::Unkept() {
  Key key;
  {
    std::lock_guard<std::mutex> guard(FMutex);
    do key = NewKey();
    while (FSessions.count(key) != 0);
  }
  return Text(key);
}

void SessionManager::Seat(int seat, const std::string& id) {
  const auto key = Parse(id);
  if (!key) return;
  std::lock_guard<std::mutex> guard(FMutex);
  FSeats[seat] = *key;
}

bool SessionManager::Touch(const std::string& id) {
  Ended ended;
  bool live = false;
  const auto key = Parse(id);
  {
    std::lock_guard<std::mutex> guard(FMutex);
    const auto now = FNow();
    // Expired sessions are dropped before the lookup, so an expired one is gone rather than
    // renewed.
    DropExpired(now, ended);
    const auto found = key ? FSessions.find(*key) : FSessions.end();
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
  const auto key = Parse(id);
  if (!key) return false;
  std::lock_guard<std::mutex> guard(FMutex);
  const auto found = FSessions.find(*key);
  if (found == FSessions.end()) return false;
  // The session is removed even past its time-out; the result only tells whether it was still
  // live, and the end handler is not told.
  const bool live = FNow() - found->second.lastUse < FTimeout;
  FRecent.erase(found->second.position);
  FSessions.erase(found);
  return live;
}

bool SessionManager::Live(const std::string& id) {
  const auto key = Parse(id);
  if (!key) return false;
  bool held = false;
  {
    std::lock_guard<std::mutex> guard(FHolds->mutex);  // never while FMutex is held: KeepIfHeld's order
    held = FHolds->count.count(*key) != 0;
  }
  std::lock_guard<std::mutex> guard(FMutex);
  const auto found = FSessions.find(*key);
  // A held session counts as live past its time-out, but only while it is still in the table.
  return found != FSessions.end() && (held || FNow() - found->second.lastUse < FTimeout);
}

void SessionManager::CloseAll() {
  // Clears the seats as well and reports no ends; hold counts stay with their holders.
  std::lock_guard<std::mutex> guard(FMutex);
  FSessions.clear();
  FRecent.clear();
  FSeats.clear();
}

std::size_t SessionManager::Count() {
  Ended ended;
  std::size_t count = 0;
  {
    std::lock_guard<std::mutex> guard(FMutex);
    // Dropping expired sessions first, the count covers only those within their time-out or kept
    // because held.
    DropExpired(FNow(), ended);
    count = FSessions.size();
  }
  Report(ended);
  return count;
}

std::chrono::milliseconds SessionManager::Remaining(const std::string& id) {
  const auto key = Parse(id);
  if (!key) return std::chrono::milliseconds(0);
  std::lock_guard<std::mutex> guard(FMutex);
  const auto found = FSessions.find(*key);
  if (found == FSessions.end()) return std::chrono::milliseconds(0);
  // Nothing is dropped here: a 10-hour time-out and a last use 9 hours ago leave 1 hour, and a
  // negative result is clamped to zero.
  const auto left = FTimeout - std::chrono::duration_cast<std::chrono::milliseconds>(FNow() - found->second.lastUse);
  return left > std::chrono::milliseconds(0) ? left : std::chrono::milliseconds(0);
}

}  // namespace remoting
