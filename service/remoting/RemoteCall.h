#pragma once
// The shapes a remote call takes between the transports (HTTP, TCP) and the
// methods they reach: a decoded call, its converted arguments, and the reply
// that the transport wraps into its envelope.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace remoting {

enum class ParamType { Integer, Text };

struct ParamSpec {
  std::string name;
  ParamType type;
};

// One parameter as it arrived: a decoded path segment, or a JSON value taken
// from a POST body or a TCP line (then `text` holds the value: the string's
// content for a JSON string, the JSON text for anything else).
struct RawArg {
  std::string text;
  bool fromJson = false;
};

struct DecodedCall {
  std::string className;
  std::string methodName;
  std::vector<RawArg> args;
};

enum class TransportKind { Http, Tcp };

class ClientLink;

struct CallContext {
  std::string sessionId;
  TransportKind transport = TransportKind::Http;
  // The caller's connection; empty for calls made in the process.
  std::shared_ptr<ClientLink> link;
};

// Integer parameters arrive as int32, text parameters as UTF-8 strings.
using ArgValue = std::variant<std::int32_t, std::string>;

struct Reply {
  enum class Kind {
    Result,    // {"result":[<text>]}       text = compact JSON of the value
    NoResult,  // {"result":[]}
    Error,     // {"error":"<text>"}       HTTP status 500
    Raw        // <text> as the whole body  HTTP status 200
  };
  Kind kind = Kind::NoResult;
  std::string text;
  // Kind::Raw only: the whole body, written once and shared by every reply
  // that carries it (a broadcast's answer to each poll, a cached document);
  // in place of `text`.
  std::shared_ptr<const std::string> body{};

  static Reply Value(std::string json) { return {Kind::Result, std::move(json)}; }
  static Reply None() { return {Kind::NoResult, {}}; }
  static Reply Failure(std::string message) { return {Kind::Error, std::move(message)}; }
  static Reply Body(std::string body) { return {Kind::Raw, std::move(body)}; }
  static Reply SharedBody(std::shared_ptr<const std::string> body) { return {Kind::Raw, {}, std::move(body)}; }

  // The reply body: the envelope around the value, or the raw body.
  std::string Envelope() const;
  // The same body, shared when it already is.
  std::shared_ptr<const std::string> SharedEnvelope() const;

  // The body of a Result reply, and back: {"result":[<value>]}.
  static std::string ResultEnvelope(const std::string& valueText);
  static std::string ResultValue(const std::string& envelope);
};

// Called exactly once per call, from any thread.
using Completion = std::function<void(Reply)>;

// A method that answers through `done`, possibly later (a parked long-poll).
// It must not block the thread it is called on.
using AsyncInvoker = std::function<void(const CallContext&, const std::vector<ArgValue>&, Completion done)>;

// A method that answers by returning (or by throwing: the exception's
// message becomes the error reply). Runs on the worker pool; may block.
using SyncInvoker = std::function<Reply(const CallContext&, const std::vector<ArgValue>&)>;

}  // namespace remoting
