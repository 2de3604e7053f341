/*
 * Speaks the callback-channel consume protocol over one HttpConnection and turns each reply body
 * into a TunnelMessage. Open sends a GET naming the channel, manager id, callback id and token.
 * Poll sends a POST with body true and leaves the channel and callback segments empty. Both pass
 * the reply body to ParseTunnelReply. Abort forwards to the connection so that another thread can
 * end a waiting Poll.
 */
#include "ChannelTunnel.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "PercentEncoding.h"

namespace http = boost::beast::http;

namespace {

// Serializes any JSON value compactly, so messages are handed on as text rather than as rapidjson
// values.
std::string JsonText(const rapidjson::Value& v) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  v.Accept(writer);
  return buffer.GetString();
}

// A missing key, a non-boolean value and false all count as false.
bool IsTrue(const rapidjson::Value& obj, const char* key) {
  auto it = obj.FindMember(key);
  return it != obj.MemberEnd() && it->value.IsBool() && it->value.GetBool();
}

TunnelMessage Error(std::string text) { return {TunnelMessage::Kind::Error, std::move(text), {}}; }

}  // namespace

// Checks run in a fixed order: a top-level error wins, then top-level close, then timeout; after
// that only result[0] is read, where close wins over broadcast and broadcast over invoke. Example:
// {"result":[{"invoke":["x",{"created":true}]}]} yields Created with value {"created":true}.
TunnelMessage ParseTunnelReply(std::string_view body) {
  rapidjson::Document doc;
  doc.Parse(body.data(), body.size());
  if (doc.HasParseError() || !doc.IsObject()) return Error("not a JSON object: " + std::string(body));
  if (auto it = doc.FindMember("error"); it != doc.MemberEnd())
    return Error(it->value.IsString() ? it->value.GetString() : JsonText(it->value));
  if (IsTrue(doc, "close")) return {TunnelMessage::Kind::Closed, {}, {}};
  if (IsTrue(doc, "timeout")) return {TunnelMessage::Kind::TimedOut, {}, {}};
  auto result = doc.FindMember("result");
  if (result == doc.MemberEnd() || !result->value.IsArray() || result->value.Empty() ||
      !result->value[0].IsObject())
    return Error("not a channel message: " + std::string(body));
  const auto& msg = result->value[0];
  TunnelMessage out;
  if (auto ch = msg.FindMember("channel"); ch != msg.MemberEnd() && ch->value.IsString())
    out.channel = ch->value.GetString();
  if (IsTrue(msg, "close")) {
    out.kind = TunnelMessage::Kind::Closed;
    return out;
  }
  if (auto b = msg.FindMember("broadcast"); b != msg.MemberEnd() && b->value.IsArray() && !b->value.Empty()) {
    out.kind = TunnelMessage::Kind::Broadcast;
    out.value = JsonText(b->value[0]);
    return out;
  }
  if (auto inv = msg.FindMember("invoke"); inv != msg.MemberEnd() && inv->value.IsArray() && inv->value.Size() >= 2) {
    const auto& arg = inv->value[1];
    // The invoke argument is the second array element; an object with created set to true marks
    // the answer that creates the tunnel.
    out.kind = arg.IsObject() && IsTrue(arg, "created") ? TunnelMessage::Kind::Created : TunnelMessage::Kind::Invoke;
    out.value = JsonText(arg);
    return out;
  }
  return Error("not a channel message: " + std::string(body));
}

ChannelTunnel::ChannelTunnel(std::string host, std::uint16_t port, std::shared_ptr<SessionId> session,
                             TunnelIdentity identity, std::string channel)
    : http_(std::move(host), port, std::move(session)), identity_(std::move(identity)), channel_(std::move(channel)) {}

TunnelMessage ChannelTunnel::Open() {
  // Each value is percent-encoded so that a slash inside it cannot shift the positional segments;
  // the empty segments between slashes are kept in place.
  std::string path = "/datasnap/rest/DSAdmin/ConsumeClientChannel/" + PercentEncodeSegment(channel_) + "/" +
                     PercentEncodeSegment(identity_.managerId) + "/" + PercentEncodeSegment(identity_.callbackId) +
                     "//" + PercentEncodeSegment(identity_.token) + "//";
  // The creating consume answers at once, so it is given a 30 s deadline.
  auto reply = http_.Send(http::verb::get, path, {}, std::chrono::seconds(30));
  return ParseTunnelReply(reply.body);
}

TunnelMessage ChannelTunnel::Poll() {
  std::string path = "/datasnap/rest/DSAdmin/ConsumeClientChannel//" + PercentEncodeSegment(identity_.managerId) +
                     "///" + PercentEncodeSegment(identity_.token) + "/";
  // A zero timeout makes RunIo call expires_never, so a parked poll waits until a message arrives
  // or Abort closes the socket.
  auto reply = http_.Send(http::verb::post, path, "true", std::chrono::milliseconds(0));
  return ParseTunnelReply(reply.body);
}

void ChannelTunnel::Abort() { http_.Abort(); }
