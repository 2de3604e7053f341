/*
 * Finds servers by sending "Hello" over UDP and keeping the replies that parse as Pelm addresses.
 * DiscoverServers sends to the broadcast and loopback addresses from an ephemeral port. It then
 * receives on one asio loop until the deadline or, with firstOnly, until the first valid reply. An
 * address that answers more than once is kept once.
 */
#include "Discovery.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <rapidjson/document.h>

namespace asio = boost::asio;
using udp = asio::ip::udp;

std::optional<ServerAddress> ParseDiscoveryReply(std::string_view datagram) {
  rapidjson::Document doc;
  doc.Parse(datagram.data(), datagram.size());
  if (doc.HasParseError() || !doc.IsObject()) return std::nullopt;
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = doc.FindMember(key);
    if (it == doc.MemberEnd() || !it->value.IsString()) return std::nullopt;
    return std::string(it->value.GetString(), it->value.GetStringLength());
  };
  auto app = text("Application"), host = text("Host"), port = text("Port");
  // Port arrives as a JSON string, not a number; a reply with an empty host is rejected.
  if (!app || *app != "Pelm" || !host || host->empty() || !port) return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
  // "80x" fails the end check, "0" and "70000" fail the range, and "8080" passes.
  if (ec != std::errc{} || end != port->data() + port->size() || value == 0 || value > 65535) return std::nullopt;
  return ServerAddress{*host, static_cast<std::uint16_t>(value)};
}

std::vector<ServerAddress> DiscoverServers(std::uint16_t udpPort, std::chrono::milliseconds wait, bool firstOnly) {
  asio::io_context ioc;
  udp::socket socket(ioc, udp::endpoint(udp::v4(), 0));
  socket.set_option(asio::socket_base::broadcast(true));
  static constexpr std::string_view hello = "Hello";
  for (const char* address : {"255.255.255.255", "127.0.0.1"}) {
    boost::system::error_code ec;  // a host without a broadcast route still reaches the local one
    socket.send_to(asio::buffer(hello.data(), hello.size()),
                   udp::endpoint(asio::ip::make_address_v4(address), udpPort), 0, ec);
  }

  std::vector<ServerAddress> found;
  std::array<char, 2048> buffer{};
  udp::endpoint sender;
  bool done = false;
  // receive re-arms itself after every datagram, including unreadable ones, so a stray packet does
  // not end the listening; only an error stops it.
  std::function<void()> receive = [&] {
    socket.async_receive_from(asio::buffer(buffer), sender, [&](boost::system::error_code ec, std::size_t n) {
      if (ec) return;
      if (auto server = ParseDiscoveryReply(std::string_view(buffer.data(), n));
          server && std::find(found.begin(), found.end(), *server) == found.end()) {
        found.push_back(*server);
        if (firstOnly) {
          done = true;
          return;
        }
      }
      receive();
    });
  };
  receive();
  auto deadline = std::chrono::steady_clock::now() + wait;
  // run_one_until returns 0 once the deadline passes with nothing handled, which ends the loop;
  // done ends it early.
  while (!done && ioc.run_one_until(deadline) > 0) {
  }
  return found;
}
