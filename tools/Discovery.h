#pragma once
// UDP discovery: "Hello" to the broadcast address and to the local host on
// the discovery port; every server answers with its address and HTTP port.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ServerAddress {
  std::string host;
  std::uint16_t port = 0;
  bool operator==(const ServerAddress&) const = default;
};

// {"Application":"Pelm","Host":"...","Port":"..."}; nullopt for anything else.
std::optional<ServerAddress> ParseDiscoveryReply(std::string_view datagram);

// Listens for answers for `wait`, or until the first one when firstOnly.
std::vector<ServerAddress> DiscoverServers(std::uint16_t udpPort, std::chrono::milliseconds wait, bool firstOnly);
