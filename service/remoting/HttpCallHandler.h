#pragma once
// What the HTTP service does with one request: decode it, find or make the
// session, run the call and shape the reply. Called on an I/O thread; it
// never blocks there (the call itself runs on the worker pool).

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AddressRate.h"

namespace remoting {

class CallRouter;
class ClientLink;
class SessionManager;

struct HttpRequestData {
  std::string_view verb;
  std::string_view target;
  std::string_view body;
  std::string_view pragma;       // the Pragma header, empty when absent
  std::string_view ifNoneMatch;  // the If-None-Match header, empty when absent
  std::shared_ptr<ClientLink> link;  // the connection it came on
  std::string_view host;             // the Host header, empty when absent
  // "<address>:<port>" the connection reached us on; asked only while Handle
  // runs, and only by the few requests that need it.
  std::function<std::string()> localAuthority{};
};

struct HttpResponseData {
  unsigned status = 200;
  std::string contentType;
  std::string body;
  std::string pragma;   // empty: no Pragma header
  std::vector<std::pair<std::string, std::string>> headers{};  // further fields, in order
  // The Content-Length when it is not the body's: a 304 names the length of
  // the body a GET would carry.
  std::optional<std::size_t> contentLength{};
  // When set, the body in place of `body`: written once, shared by every
  // reply that carries it, and sent from where it lies.
  std::shared_ptr<const std::string> sharedBody{};

  std::string_view Body() const { return sharedBody ? std::string_view(*sharedBody) : std::string_view(body); }
};

// Called exactly once, from any thread.
using HttpResponder = std::function<void(HttpResponseData)>;

class HttpCallHandler {
public:
  // `newSessionsPerMinute`: sessions one non-loopback client address may
  // have made for it a minute (0: no cap). Past it a session-less call is
  // still answered, but no session is kept for it.
  // `now`: the clock of that cap; empty: the steady clock.
  HttpCallHandler(CallRouter& router, SessionManager& sessions, std::size_t newSessionsPerMinute = 0,
                  std::function<AddressRate::Clock::time_point()> now = {});

  // Copies what it needs of `request` before returning.
  void Handle(const HttpRequestData& request, HttpResponder respond);

private:
  // A session for a session-less call; empty when the caller's address has
  // made its share for now.
  std::string NewSession(const ClientLink* link);

  CallRouter& FRouter;
  SessionManager& FSessions;
  AddressRate FNewSessions;
  const std::function<AddressRate::Clock::time_point()> FNow;
};

}  // namespace remoting
