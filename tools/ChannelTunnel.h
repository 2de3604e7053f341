#pragma once
// A tunnel on a callback channel, polled the way the browser client does it:
// the first consume (GET, with a callback id) creates the tunnel and answers at
// once; every later consume (POST, body true, empty callback id) parks until a
// message comes. One request waits at a time, on a connection of its own.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "HttpConnection.h"

struct TunnelIdentity {
  std::string managerId;   // ClientManagerId: names the tunnel
  std::string callbackId;
  std::string token;       // SecurityToken
};

struct TunnelMessage {
  enum class Kind { Created, Broadcast, Invoke, Closed, TimedOut, Error };
  Kind kind = Kind::Error;
  std::string value;    // Broadcast/Invoke: the message as JSON text; Error: the error text
  std::string channel;  // set when the message came for another of the tunnel's channels
};

// Reads one consume reply body. Never throws: what it cannot read is an Error.
TunnelMessage ParseTunnelReply(std::string_view body);

class ChannelTunnel {
public:
  ChannelTunnel(std::string host, std::uint16_t port, std::shared_ptr<SessionId> session, TunnelIdentity identity,
                std::string channel = "PelmUpdate");

  TunnelMessage Open();  // the first consume
  TunnelMessage Poll();  // waits for the next message, without a time-out
  void Abort();          // from any thread: ends a waiting Poll with HttpError

  const TunnelIdentity& Identity() const { return identity_; }

private:
  HttpConnection http_;
  TunnelIdentity identity_;
  std::string channel_;
};
