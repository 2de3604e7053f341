#pragma once
// A token bucket per client address: how often one address may do a thing
// (open a tunnel, make a session), with a burst allowed. The time comes from
// the caller, so a test can move it by hand. Buckets that have filled up
// again are forgotten from time to time, so that a sweep over many addresses
// leaves nothing behind.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace remoting {

class AddressRate {
public:
  using Clock = std::chrono::steady_clock;

  // `perSecond` tokens come back each second, up to `burst`. A rate of 0 or
  // less turns the limit off.
  AddressRate(double perSecond, double burst);

  // Takes one token of `address`: false when it has none left.
  bool Take(const std::string& address, Clock::time_point now);

  std::size_t Tracked() const;  // addresses with a bucket now

private:
  struct Bucket {
    double tokens;
    Clock::time_point last;
  };
  double Refilled(const Bucket& bucket, Clock::time_point now) const;
  void ForgetFull(Clock::time_point now);  // FMutex held

  const double FPerSecond;
  const double FBurst;
  mutable std::mutex FMutex;
  std::unordered_map<std::string, Bucket> FBuckets;
  std::size_t FSweepAt;
};

}  // namespace remoting
