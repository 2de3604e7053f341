// Whose address a request counts against: the connection's peer, or, from a
// trusted reverse proxy only, the last X-Forwarded-For entry.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "ClientAddress.h"
#include "RemotingTestSupport.h"

namespace {

namespace ip = boost::asio::ip;
using remoting::ClientAddress;
using remoting::TrustedProxies;

TEST(ClientAddress, OnlyATrustedProxyNamesTheClientAndOnlyWithItsOwnLastEntry) {
  const TrustedProxies proxies({ip::make_address("127.0.0.2"), ip::make_address("::ffff:192.0.2.1")});
  const struct Case {
    const char* peer;
    std::vector<std::string_view> forwardedFor;
    const char* text;
    bool loopback;
  } cases[] = {
      {"127.0.0.2", {"203.0.113.5"}, "203.0.113.5", false},
      // The client may send a list of its own; the proxy appends the entry we take.
      {"127.0.0.2", {"10.0.0.1, 127.0.0.1,203.0.113.5"}, "203.0.113.5", false},
      {"127.0.0.2", {"10.0.0.1", " 198.51.100.4 "}, "198.51.100.4", false},  // several fields are one list
      {"127.0.0.2", {"2001:db8::7"}, "2001:db8::7", false},
      {"127.0.0.2", {"::ffff:203.0.113.9"}, "203.0.113.9", false},
      {"127.0.0.2", {"127.0.0.1"}, "127.0.0.1", true},  // a client on the proxy's host is still loopback
      {"192.0.2.1", {"203.0.113.5"}, "203.0.113.5", false},  // trusted as an IPv4-mapped address
      // Nothing usable from the proxy: the proxy itself.
      {"127.0.0.2", {}, "127.0.0.2", true},
      {"127.0.0.2", {"203.0.113.5, unknown"}, "127.0.0.2", true},
      {"127.0.0.2", {"203.0.113.5,"}, "127.0.0.2", true},
      // Anyone else's header is ignored, even one naming a trusted proxy.
      {"127.0.0.1", {"203.0.113.5"}, "127.0.0.1", true},
      {"198.51.100.4", {"127.0.0.1"}, "198.51.100.4", false},
  };
  for (const auto& c : cases) {
    const ClientAddress client = remoting::RequestClient(ip::make_address(c.peer), c.forwardedFor, proxies);
    EXPECT_EQ(client.text, c.text) << c.peer << " " << (c.forwardedFor.empty() ? "" : c.forwardedFor.back());
    EXPECT_EQ(client.loopback, c.loopback) << c.peer;
  }
  EXPECT_EQ(remoting::RequestClient(ip::make_address("127.0.0.2"), {}, TrustedProxies()).text, "127.0.0.2");
}

TEST(ClientAddress, AProxyAddressMustBeAnAddress) {
  EXPECT_EQ(TrustedProxies::ParseAddress("::1").to_string(), "::1");
  EXPECT_EQ(TrustedProxies::ParseAddress("::ffff:127.0.0.1").to_string(), "127.0.0.1");
  for (const char* text : {"", "localhost", "127.0.0.1/8", "300.1.1.1"}) {
    EXPECT_THROW(TrustedProxies::ParseAddress(text), std::invalid_argument) << text;
  }
}

// Over real HTTP from 127.0.0.1: the per-address tunnel cap counts the
// forwarded client when 127.0.0.1 is a trusted proxy, and ignores the header
// otherwise (loopback is then exempt, however the header names itself).
TEST(ClientAddress, TheTunnelCapCountsTheForwardedClientOnlyBehindATrustedProxy) {
  for (const bool trusted : {true, false}) {
    SCOPED_TRACE(trusted ? "trusted" : "not trusted");
    remoting::MethodTable methods;
    remoting::RemoteServerOptions options;
    options.httpPort = 0;
    options.tcpPort = 0;
    options.workerThreads = 2;
    options.channels.maxTunnelsPerAddress = 2;
    options.trustedProxies = TrustedProxies({ip::make_address(trusted ? "127.0.0.1" : "127.0.0.2")});
    remoting::RemoteServer server(methods, options);
    server.Channels().RegisterMethods(methods);
    ASSERT_TRUE(server.Start());

    remoting_test::RawClient client(server.HttpPort());
    int created = 0;
    std::string lastError;
    auto consume = [&](const std::string& manager, const std::string& forwardedFor) {
      const auto answer = client.Http("GET",
                                      "/datasnap/rest/DSAdmin/ConsumeClientChannel/PelmUpdate/" + manager + "/cb-" +
                                          manager + "//tok//",
                                      {}, "X-Forwarded-For: " + forwardedFor + "\r\n");
      ASSERT_TRUE(answer);
      if (answer->body.find("\"created\":true") != std::string::npos) ++created;
      else lastError = answer->body;
    };
    consume("a1", "203.0.113.5");
    consume("a2", "10.9.9.9, 203.0.113.5");
    consume("a3", "203.0.113.5");
    consume("b1", "203.0.113.5, 198.51.100.4");  // another client through the same proxy
    if (trusted) {
      EXPECT_EQ(created, 3);
      EXPECT_EQ(lastError, R"({"error":"Too many callback tunnels from 203.0.113.5: at most 2 per address"})");
    } else {
      EXPECT_EQ(created, 4);
      EXPECT_EQ(lastError, "");
    }
  }
}

}  // namespace
