// The TCP transport serves the same operations with the same envelopes, one
// JSON line per request and per reply.

#include <sys/socket.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "ServiceFixture.h"

namespace service_test {
namespace {

// Blocking loopback client: each Call writes one newline-terminated JSON request and reads back
// exactly one reply line.
class TcpLineClient {
public:
  explicit TcpLineClient(std::uint16_t port) : FSocket(FIo) {
    FSocket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    // The receive timeout bounds how long a blocking read waits for a reply.
    timeval timeout{30, 0};
    ::setsockopt(FSocket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }

  std::string Call(const std::string& line) {
    boost::asio::write(FSocket, boost::asio::buffer(line + "\n"));
    // read_until may pull bytes past the newline into FBuffer; n counts only up to and including
    // the first '\n', so just that line is copied and consumed and any rest stays for the next
    // Call.
    const std::size_t n = boost::asio::read_until(FSocket, FBuffer, '\n');
    std::string reply(boost::asio::buffers_begin(FBuffer.data()), boost::asio::buffers_begin(FBuffer.data()) + n);
    FBuffer.consume(n);
    // Drops the trailing '\n' so replies compare with bare JSON.
    reply.pop_back();
    return reply;
  }

private:
  // FIo must be declared before FSocket: members initialise in declaration order and the socket is
  // built from the context.
  boost::asio::io_context FIo;
  boost::asio::ip::tcp::socket FSocket;
  boost::asio::streambuf FBuffer;
};

using ServiceTcp = ServiceTest;

TEST_F(ServiceTcp, AnswersTheSameEnvelopesAsHttp) {
  // A zero port means the module has no TCP listener to test.
  ASSERT_NE(module->TcpPort(), 0);
  TcpLineClient client(module->TcpPort());
  // Seats are numbered in registration order, so Alice gets "0" and Bob "1".
  EXPECT_EQ(client.Call(R"({"execute":{"TServerMethods1.RegisterPlayer":["Alice","c1"]}})"), R"({"result":["0"]})");
  EXPECT_EQ(client.Call(R"({"execute":{"TServerMethods1.RegisterPlayer":["Bob","c2"]}})"), R"({"result":["1"]})");
  EXPECT_EQ(client.Call(R"({"execute":{"TServerMethods1.Deal":[]}})"), R"({"result":[true]})");
  EXPECT_EQ(client.Call(R"({"execute":{"TServerMethods1.EndTurn":[1]}})"), R"({"result":[true]})");
  // An unseated id gives an error envelope instead of a result, and the host logs it.
  EXPECT_EQ(client.Call(R"({"execute":{"TServerMethods1.PlayCard":[7,3]}})"), R"({"error":"Player id 7 is not seated"})");
  EXPECT_EQ(client.Call(R"({"execute":{"TServerMethods1.StateChange":[]}})"), R"({"result":[]})");

  const std::string players = client.Call(R"({"execute":{"TServerMethods1.Players":[]}})");
  // The same operation over HTTP gives the identical body, so both transports share one envelope.
  EXPECT_EQ(players, HttpTestClient(Port()).Call("Players").body);
  EXPECT_EQ(host.Messages().front(), "Broadcasting update needed");
  EXPECT_TRUE(Contains(host.Messages(), "PelServer Error Player id 7 is not seated"));
}

TEST_F(ServiceTcp, SeatsAComputerPlayerAndRefusesABadLevel) {
  TcpLineClient client(module->TcpPort());
  // The first computer player is named Ada, and "hard" is not a level, so no second one is seated.
  EXPECT_EQ(client.Call(R"({"execute":{"TServerMethods1.AddComputerPlayer":["easy"]}})"), R"({"result":["Ada"]})");
  EXPECT_EQ(client.Call(R"({"execute":{"TServerMethods1.AddComputerPlayer":["hard"]}})"),
            R"({"error":"Unknown computer level: choose easy or strong"})");
  EXPECT_EQ(client.Call(R"({"execute":{"TServerMethods1.ComputerPlayers":[]}})"), R"({"result":[["Ada"]]})");
}

}  // namespace
}  // namespace service_test
