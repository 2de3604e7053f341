#pragma once
// Who a request comes from, as every per-address cap and the logs see it.
// Behind a reverse proxy every connection comes from the proxy; only for
// proxies the operator named does the client address come from the last
// X-Forwarded-For entry, the one the proxy itself appended. Anyone else's
// header is ignored, so that a client cannot choose its own address.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace remoting {

struct ClientAddress {
  std::string text;      // dotted or colon form; empty when unknown
  bool loopback = true;  // exempt from the per-address caps
};

class TrustedProxies {
public:
  TrustedProxies() = default;
  explicit TrustedProxies(std::vector<boost::asio::ip::address> addresses);

  // "127.0.0.1", "::1", ...; throws std::invalid_argument naming the text.
  static boost::asio::ip::address ParseAddress(std::string_view text);

  bool Trusts(const boost::asio::ip::address& peer) const;
  bool Empty() const { return FAddresses.empty(); }

private:
  std::vector<boost::asio::ip::address> FAddresses;
};

// The connection's own peer.
ClientAddress PeerClient(const boost::asio::ip::address& peer);

// The client of one request that arrived from `peer`, carrying the values of
// its X-Forwarded-For fields in order (none when absent). From a trusted
// proxy: the last entry, when it is an address; the peer in every other case.
ClientAddress RequestClient(const boost::asio::ip::address& peer, std::span<const std::string_view> forwardedFor,
                            const TrustedProxies& proxies);

}  // namespace remoting
