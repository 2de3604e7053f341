#pragma once
// Client sessions: random ids, expiry after a time without a request, and a
// cap on how many live at once (the least recently used goes first). Expired
// sessions are noticed lazily, on the next call that looks.

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

namespace remoting {

class SessionManager {
public:
  using Clock = std::chrono::steady_clock;
  enum class EndReason { Expired, Evicted };
  // Told of every session that ends by itself, outside the manager's lock.
  using EndHandler = std::function<void(const std::string& id, EndReason reason)>;
  using NowFunction = std::function<Clock::time_point()>;

  explicit SessionManager(std::chrono::milliseconds timeout = std::chrono::milliseconds(36000000),
                          std::size_t maxSessions = 65536, EndHandler onEnd = {}, NowFunction now = {});

  // A new session; its id is "%u.%u.%u" of three numbers from the system's
  // cryptographic random source.
  std::string Create();
  // An id of the same kind that names no live session and is not kept: for
  // a call answered without a session (its reply says it expires at once).
  std::string Unkept();
  // Renews a live session: true; unknown or expired: false.
  bool Touch(const std::string& id);
  // Ends a session; true if it was live.
  bool Close(const std::string& id);
  void CloseAll();

  // Keeps a session in use until the returned object goes: it neither
  // expires nor is evicted meanwhile.
  std::shared_ptr<void> Hold(const std::string& id);
  // The session of the player in `seat`: never the one pushed out by the
  // cap (it still expires). A seat has one such session; the newest wins.
  void Seat(int seat, const std::string& id);

  std::size_t Count();
  // Time left before the session expires; zero when unknown or expired.
  std::chrono::milliseconds Remaining(const std::string& id);
  std::chrono::milliseconds Timeout() const { return FTimeout; }
  // Live: known, and used within the time-out or held. Changes nothing.
  bool Live(const std::string& id);
  // The manager's clock.
  Clock::time_point Now() const { return FNow(); }

private:
  // An id is kept as its three numbers: a flood of session-less calls fills
  // the table, and half the memory per session was the text of its id.
  struct Key {
    std::uint32_t a, b, c;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      // The numbers are random already; mixing them is enough.
      return (static_cast<std::size_t>(k.a) << 32 | k.b) ^ (static_cast<std::size_t>(k.c) * 0x9E3779B97F4A7C15ull);
    }
  };
  // Only the canonical "%u.%u.%u" text names a session.
  static std::optional<Key> Parse(const std::string& id);
  static std::string Text(const Key& key);
  Key NewKey();  // FMutex held

  struct Entry {
    std::list<Key>::iterator position;  // in FRecent
    Clock::time_point lastUse;
  };
  using Ended = std::vector<std::pair<std::string, EndReason>>;

  void DropExpired(Clock::time_point now, Ended& ended);  // FMutex held
  void Report(const Ended& ended) const;

  const std::chrono::milliseconds FTimeout;
  const std::size_t FMaxSessions;
  const EndHandler FOnEnd;
  const NowFunction FNow;
  // Held sessions by id with their hold counts; shared with the holders,
  // which may outlive the manager.
  struct Holds {
    std::mutex mutex;
    std::unordered_map<Key, std::size_t, KeyHash> count;
  };
  const std::shared_ptr<Holds> FHolds = std::make_shared<Holds>();
  // FMutex held: moves a held session at the back to the front as just used.
  // Evicting, a seated one is kept too.
  bool KeepIfHeld(Clock::time_point now, bool keepSeated = false);
  std::unordered_map<int, Key> FSeats;  // under FMutex
  std::mutex FMutex;
  std::list<Key> FRecent;  // most recently used first
  // Open addressing: a session-less call looks the table up several times,
  // and at the cap of tens of thousands each look was a chain of cache misses.
  boost::unordered_flat_map<Key, Entry, KeyHash> FSessions;
  // Random bytes fetched in bulk: one system call per few hundred sessions.
  std::uint32_t FRandom[768];
  std::size_t FRandomLeft = 0;
};

}  // namespace remoting
