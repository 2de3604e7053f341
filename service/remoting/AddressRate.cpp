#include "AddressRate.h"

#include <algorithm>

namespace remoting {

namespace {

constexpr std::size_t kFirstSweep = 1024;

}  // namespace

AddressRate::AddressRate(double perSecond, double burst)
    : FPerSecond(perSecond), FBurst(std::max(burst, 1.0)), FSweepAt(kFirstSweep) {}

double AddressRate::Refilled(const Bucket& bucket, Clock::time_point now) const {
  const double seconds = std::chrono::duration<double>(now - bucket.last).count();
  return std::min(FBurst, bucket.tokens + std::max(seconds, 0.0) * FPerSecond);
}

bool AddressRate::Take(const std::string& address, Clock::time_point now) {
  if (FPerSecond <= 0) return true;
  std::lock_guard lock(FMutex);
  auto [found, added] = FBuckets.try_emplace(address, Bucket{FBurst, now});
  Bucket& bucket = found->second;
  bucket.tokens = Refilled(bucket, now);
  bucket.last = now;
  if (bucket.tokens < 1.0) return false;
  bucket.tokens -= 1.0;
  // Sweeping only when the table has doubled keeps the cost per call
  // constant on average.
  if (added && FBuckets.size() >= FSweepAt) ForgetFull(now);
  return true;
}

void AddressRate::ForgetFull(Clock::time_point now) {
  std::erase_if(FBuckets, [&](const auto& entry) { return Refilled(entry.second, now) >= FBurst; });
  FSweepAt = std::max(kFirstSweep, FBuckets.size() * 2);
}

std::size_t AddressRate::Tracked() const {
  std::lock_guard lock(FMutex);
  return FBuckets.size();
}

}  // namespace remoting
