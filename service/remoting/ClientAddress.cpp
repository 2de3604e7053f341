#include "ClientAddress.h"

#include <algorithm>
#include <stdexcept>

namespace remoting {

namespace {

namespace ip = boost::asio::ip;

// An IPv4 client seen through an IPv6 socket is still the same client.
ip::address Plain(const ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return ip::make_address_v4(ip::v4_mapped, address.to_v6());
  return address;
}

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

TrustedProxies::TrustedProxies(std::vector<ip::address> addresses) : FAddresses(std::move(addresses)) {
  for (auto& address : FAddresses) address = Plain(address);
}

ip::address TrustedProxies::ParseAddress(std::string_view text) {
  boost::system::error_code error;
  const ip::address address = ip::make_address(std::string(Trim(text)), error);
  if (error) throw std::invalid_argument("\"" + std::string(text) + "\" is not an IP address");
  return Plain(address);
}

bool TrustedProxies::Trusts(const ip::address& peer) const {
  return std::find(FAddresses.begin(), FAddresses.end(), Plain(peer)) != FAddresses.end();
}

ClientAddress PeerClient(const ip::address& peer) {
  const ip::address plain = Plain(peer);
  return {plain.to_string(), plain.is_loopback()};
}

ClientAddress RequestClient(const ip::address& peer, std::span<const std::string_view> forwardedFor,
                            const TrustedProxies& proxies) {
  if (forwardedFor.empty() || !proxies.Trusts(peer)) return PeerClient(peer);
  // Several fields are one list in order: the last entry of the last field
  // is the one the proxy appended; everything before it the client may have
  // written itself.
  const std::string_view field = forwardedFor.back();
  const std::size_t comma = field.rfind(',');
  const std::string_view last = Trim(comma == std::string_view::npos ? field : field.substr(comma + 1));
  boost::system::error_code error;
  const ip::address client = ip::make_address(std::string(last), error);
  if (error) return PeerClient(peer);
  return PeerClient(client);
}

}  // namespace remoting
