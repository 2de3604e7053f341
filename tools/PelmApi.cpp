/*
 * Maps each typed server operation onto a GET of a REST path and reads the reply envelope. Call
 * builds the path with RestPath and sends it over the shared HttpConnection with a 30-second
 * timeout. It records the elapsed time when a recorder is set and hands status and body to
 * ParseEnvelope. The typed wrappers then take the single result value as text or as a boolean.
 */
#include "PelmApi.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "PercentEncoding.h"

namespace http = boost::beast::http;

bool RemoteResult::HasValue() const {
  auto it = envelope.FindMember("result");
  return it != envelope.MemberEnd() && it->value.IsArray() && !it->value.Empty();
}

const rapidjson::Value& RemoteResult::Value() const {
  if (!HasValue()) throw RemoteError("the reply holds no result value: " + raw);
  // The result is the first element of the array; any further elements are not read.
  return envelope["result"][0];
}

std::string RemoteResult::Text() const {
  const auto& v = Value();
  // A JSON string comes back without its quotes; any other value, such as 5 or true, is written as
  // compact JSON text, "5" or "true".
  if (v.IsString()) return std::string(v.GetString(), v.GetStringLength());
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  v.Accept(writer);
  return buffer.GetString();
}

RemoteResult ParseEnvelope(unsigned status, std::string body) {
  RemoteResult r;
  r.raw = std::move(body);
  r.envelope.Parse(r.raw.c_str(), r.raw.size());
  bool isObject = !r.envelope.HasParseError() && r.envelope.IsObject();
  // The error member is checked before the status, so {"error":"..."} raises its own message even
  // on a non-200 reply; a non-string error falls back to the raw body.
  if (isObject) {
    if (auto it = r.envelope.FindMember("error"); it != r.envelope.MemberEnd())
      throw RemoteError(it->value.IsString() ? it->value.GetString() : r.raw);
  }
  // Any status other than 200 without an error member fails here, before the envelope shape is
  // checked.
  if (status != 200) throw RemoteError("HTTP " + std::to_string(status) + ": " + r.raw);
  if (!isObject || !r.envelope.HasMember("result") || !r.envelope["result"].IsArray())
    throw RemoteError("the reply is not a result envelope: " + r.raw);
  return r;
}

std::string RestPath(const std::string& className, const std::string& method,
                     const std::vector<std::string>& params) {
  std::string path = "/datasnap/rest/" + className + "/" + method;
  // Only parameters are encoded; class and method names go in as given. Example: params {"a b",
  // "x/y"} append "/a%20b/x%2Fy".
  for (const auto& p : params) path += "/" + PercentEncodeSegment(p);
  return path;
}

RemoteResult PelmApi::Call(const std::string& className, const std::string& method,
                           const std::vector<std::string>& params) {
  auto start = std::chrono::steady_clock::now();
  HttpReply reply = http_.Send(http::verb::get, RestPath(className, method, params), {}, kCallTimeout);
  // Time is recorded only when Send returns, so transport failures are not sampled while replies
  // that later fail to parse are; samples are keyed by method name alone.
  if (recorder_)
    recorder_->Record(method,
                      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  return ParseEnvelope(reply.status, std::move(reply.body));
}

namespace {
bool TrueResult(const RemoteResult& r) {
  const auto& v = r.Value();
  if (!v.IsBool()) throw RemoteError("expected true or false, got " + r.raw);
  return v.GetBool();
}
}  // namespace

std::string PelmApi::RegisterPlayer(const std::string& name, const std::string& clientId) {
  return Call("TServerMethods1", "RegisterPlayer", {name, clientId}).Text();
}

RemoteResult PelmApi::Players() { return Call("TServerMethods1", "Players", {}); }

RemoteResult PelmApi::PlayerUpdate(const std::string& name) {
  return Call("TServerMethods1", "PlayerUpdate", {name});
}

bool PelmApi::Deal() { return TrueResult(Call("TServerMethods1", "Deal", {})); }

std::string PelmApi::PlayCard(int playerId, int card) {
  return Call("TServerMethods1", "PlayCard", {std::to_string(playerId), std::to_string(card)}).Text();
}

std::string PelmApi::KillCard(int playerId, int card, int target) {
  return Call("TServerMethods1", "KillCard",
              {std::to_string(playerId), std::to_string(card), std::to_string(target)})
      .Text();
}

bool PelmApi::EndTurn(int playerId) {
  return TrueResult(Call("TServerMethods1", "EndTurn", {std::to_string(playerId)}));
}

std::string PelmApi::ServerStatus() { return Call("TServerMethods1", "ServerStatus", {}).Text(); }

bool PelmApi::CloseClientChannel(const std::string& managerId, const std::string& token) {
  return TrueResult(Call("DSAdmin", "CloseClientChannel", {managerId, token}));
}
