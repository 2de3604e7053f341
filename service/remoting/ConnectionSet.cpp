/*
 * Tracks open connections by raw pointer, with a count for each non-loopback address, and decides
 * in Add whether a cap refuses a new one. Add and Remove keep FOpen, FPerAddress and FCount in
 * step under FMutex. A refusal sets a report-once flag, which Remove clears once the set is back
 * below that cap, so each run of refusals is traced once, outside the lock.
 */
#include "ConnectionSet.h"

#include <vector>

namespace remoting {

namespace {

// Refusal returns one of these pointers, and Add compares them by address, not by text.
const char* const kTotal = "total";
const char* const kPerAddress = "address";
const char* const kReserve = "reserve";

}  // namespace

ConnectionSet::ConnectionSet(ConnectionLimits limits, TraceFunction trace)
    : FLimits(limits), FTrace(std::move(trace)) {}

const char* ConnectionSet::Refusal(const std::string& address, bool loopback) const {
  // The total is checked before the loopback exemption, so loopback peers are refused here too.
  if (FOpen.size() >= FLimits.total) return kTotal;
  if (loopback) return nullptr;
  auto held = FPerAddress.find(address);
  const std::size_t count = held == FPerAddress.end() ? 0 : held->second.count;
  if (count >= FLimits.perAddress) return kPerAddress;
  // With the defaults (total 10000, reserved 500, smallHolder 8), once 9500 are open, an address
  // already holding 8 is refused while one holding 7 still gets in.
  if (FOpen.size() + FLimits.reserved >= FLimits.total && count >= FLimits.smallHolder) return kReserve;
  return nullptr;
}

bool ConnectionSet::Add(const std::shared_ptr<Connection>& connection, const std::string& address, bool loopback) {
  std::string report;
  {
    std::lock_guard<std::mutex> guard(FMutex);
    const char* refusal = Refusal(address, loopback);
    if (refusal == nullptr) {
      // A loopback entry keeps an empty address, which tells Remove to leave the per-address
      // counts alone.
      FOpen.emplace(connection.get(), Open{connection, loopback ? std::string() : address});
      if (!loopback) ++FPerAddress[address].count;
      FCount = FOpen.size();
      return true;
    }
    if (refusal == kTotal && !FCapReported) {
      FCapReported = true;
      report = "Connection limit of " + std::to_string(FLimits.total) +
               " reached; further connections are closed at once";
    } else if (refusal == kPerAddress && !FPerAddress[address].capReported) {
      FPerAddress[address].capReported = true;
      report = "Connection limit of " + std::to_string(FLimits.perAddress) + " per address reached by " + address +
               "; its further connections are closed at once";
    } else if (refusal == kReserve && !FReserveReported) {
      FReserveReported = true;
      report = "Connection reserve reached: the last " + std::to_string(FLimits.reserved) +
               " connections are kept for addresses holding fewer than " + std::to_string(FLimits.smallHolder);
    }
  }
  if (!report.empty() && FTrace) FTrace(report);
  return false;
}

void ConnectionSet::Remove(const Connection* connection) {
  std::lock_guard<std::mutex> guard(FMutex);
  auto found = FOpen.find(connection);
  if (found == FOpen.end()) return;
  if (!found->second.address.empty()) {
    auto held = FPerAddress.find(found->second.address);
    if (held != FPerAddress.end() && --held->second.count == 0) FPerAddress.erase(held);
  }
  FOpen.erase(found);
  FCount = FOpen.size();
  // Clearing the flags here lets the next refusal at that cap be traced again.
  if (FOpen.size() < FLimits.total) FCapReported = false;
  if (FOpen.size() + FLimits.reserved < FLimits.total) FReserveReported = false;
}

void ConnectionSet::CloseAll() {
  std::vector<std::shared_ptr<Connection>> open;
  {
    std::lock_guard<std::mutex> guard(FMutex);
    open.reserve(FOpen.size());
    for (const auto& [key, entry] : FOpen)
      if (auto connection = entry.connection.lock()) open.push_back(std::move(connection));
  }
  // Close runs without FMutex. A connection whose last reference sits in `open` is destroyed only
  // when the vector goes, after unlocking, so a Remove from its destructor can take the mutex.
  for (const auto& connection : open) connection->Close();
}

std::size_t ConnectionSet::CountFrom(const std::string& address) const {
  std::lock_guard<std::mutex> guard(FMutex);
  auto held = FPerAddress.find(address);
  return held == FPerAddress.end() ? 0 : held->second.count;
}

}  // namespace remoting
