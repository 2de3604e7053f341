#pragma once
// A client of the callback channel, polling as the two kinds of existing
// clients do: the browser (first GET, then POST with the answer "true" as
// the body) and the desktop REST client (quoted method name, POST bodies
// "null" then "true"). Each consumer has its own connection and session.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "HttpTestClient.h"

namespace service_test {

enum class ConsumerKind { Browser, Desktop };

class ChannelConsumer {
public:
  ChannelConsumer(std::uint16_t port, std::string managerId, std::string callbackId,
                  ConsumerKind kind = ConsumerKind::Browser, std::string token = "secret")
      : FClient(port), FManager(std::move(managerId)), FCallback(std::move(callbackId)), FKind(kind),
        FToken(std::move(token)) {}

  // The first consume: creates the tunnel and answers at once.
  HttpReply Register(const std::string& channel = "PelmUpdate") {
    HttpReply reply;
    if (FKind == ConsumerKind::Browser) {
      reply = FClient.Get("/datasnap/rest/DSAdmin/ConsumeClientChannel/" + channel + "/" + FManager + "/" +
                          FCallback + "//" + FToken + "//");
    } else {
      reply = FClient.Post("/datasnap/rest/DSAdmin/%22ConsumeClientChannel%22/" + channel + "/" + FManager + "/" +
                               FCallback + "//" + FToken + "/",
                           "null");
    }
    const std::string session = HttpTestClient::SessionOf(reply);
    if (!session.empty()) FClient.UseSession(session);
    return reply;
  }

  // A later consume, sent now and read by FinishPoll.
  void StartPoll(const std::string& token) {
    if (FKind == ConsumerKind::Browser)
      FClient.Send("POST", "/datasnap/rest/DSAdmin/ConsumeClientChannel//" + FManager + "///" + token + "/", "true");
    else
      FClient.Send("POST", "/datasnap/rest/DSAdmin/%22ConsumeClientChannel%22/PelmUpdate/" + FManager + "///" +
                               token + "/",
                   "true");
  }
  void StartPoll() { StartPoll(FToken); }

  HttpReply FinishPoll() { return FClient.Receive(); }

  HttpReply Poll() {
    StartPoll();
    return FinishPoll();
  }

  // The body of the next poll's answer.
  std::string NextMessage() { return Poll().body; }

  HttpTestClient& Client() { return FClient; }
  const std::string& Manager() const { return FManager; }
  const std::string& Token() const { return FToken; }

private:
  HttpTestClient FClient;
  std::string FManager;
  std::string FCallback;
  ConsumerKind FKind;
  std::string FToken;
};

inline std::string BroadcastBody(const std::string& jsonValue) {
  return "{\"result\":[{\"broadcast\":[" + jsonValue + ",1]}]}";
}

inline const std::string UpdateNeeded = BroadcastBody("\"updateneeded\"");

}  // namespace service_test
