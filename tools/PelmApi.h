#pragma once
// The server's remote operations as typed calls over one HttpConnection:
// builds the /datasnap/rest/<Class>/<Method>/<p1>/... path (text parameters
// percent-encoded), opens the {"result":[...]} envelope, and turns
// {"error":"..."} into RemoteError. Every call's latency goes to a recorder.

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "HttpConnection.h"
#include "LatencyStats.h"

class RemoteError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A reply: the parsed envelope, its raw text and the one result value.
struct RemoteResult {
  std::string raw;
  rapidjson::Document envelope;
  bool HasValue() const;
  const rapidjson::Value& Value() const;  // throws RemoteError when there is none
  std::string Text() const;               // the value as a JSON string, or its JSON text
};

// Parses a reply body; throws RemoteError for {"error":...}, for a body that
// is not an envelope, and for HTTP statuses other than 200 and 500.
RemoteResult ParseEnvelope(unsigned status, std::string body);

std::string RestPath(const std::string& className, const std::string& method,
                     const std::vector<std::string>& params);

class PelmApi {
public:
  static constexpr std::chrono::milliseconds kCallTimeout{30000};

  explicit PelmApi(HttpConnection& http, LatencyRecorder* recorder = nullptr)
      : http_(http), recorder_(recorder) {}

  RemoteResult Call(const std::string& className, const std::string& method,
                    const std::vector<std::string>& params);

  std::string RegisterPlayer(const std::string& name, const std::string& clientId);  // the id text
  RemoteResult Players();
  RemoteResult PlayerUpdate(const std::string& name);
  bool Deal();
  std::string PlayCard(int playerId, int card);                // the reason; empty when accepted
  std::string KillCard(int playerId, int card, int target);    // the reason; empty when accepted
  bool EndTurn(int playerId);
  std::string ServerStatus();
  bool CloseClientChannel(const std::string& managerId, const std::string& token);

private:
  HttpConnection& http_;
  LatencyRecorder* recorder_;
};
