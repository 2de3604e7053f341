#include "HttpCallHandler.h"

#include "CallRouter.h"
#include "ClientLink.h"
#include "HttpRequestDecoder.h"
#include "SecurityHeaders.h"
#include "InviteCode.h"
#include "SessionManager.h"
#include "StaticFiles.h"

namespace remoting {

namespace {

const char* const kSessionExpired = "{\"SessionExpired\":\"The session has expired or is not known\"}";

bool IsStatusPage(const DecodedCall& call) {
  return call.className == "TServerMethods1" && call.methodName == "ServerStatus";
}

HttpResponseData Json(unsigned status, std::string body) { return {status, kJsonContentType, std::move(body), {}}; }

// Every REST reply says its type is meant; the status page, an HTML text a
// browser may be pointed at, gets the page's rules as well.
HttpResponseData RestReply(HttpResponseData response, bool statusPage) {
  response.headers.reserve(statusPage ? 3 : 1);
  AddNoSniff(response.headers);
  if (statusPage) {
    response.headers.emplace_back("Content-Security-Policy", kPagePolicy);
    response.headers.emplace_back("Referrer-Policy", "no-referrer");
  }
  return response;
}

}  // namespace

HttpCallHandler::HttpCallHandler(CallRouter& router, SessionManager& sessions, std::size_t newSessionsPerMinute,
                                 std::function<AddressRate::Clock::time_point()> now)
    : FRouter(router),
      FSessions(sessions),
      FNewSessions(static_cast<double>(newSessionsPerMinute) / 60.0, static_cast<double>(newSessionsPerMinute)),
      FNow(now ? std::move(now) : [] { return AddressRate::Clock::now(); }) {}

// The session table is shared by everyone: a flood of session-less calls
// from one address would push honest sessions out of it.
std::string HttpCallHandler::NewSession(const ClientLink* link) {
  if (link && !link->Loopback() && !FNewSessions.Take(link->PeerAddress(), FNow())) return {};
  return FSessions.Create();
}

void HttpCallHandler::Handle(const HttpRequestData& request, HttpResponder respond) {
  // The one page resource made per request, beside the compiled-in files.
  if (auto invite = InviteReply(request.verb, request.target, request.host, request.localAuthority,
                                request.ifNoneMatch)) {
    AddPageHeaders(invite->headers);
    respond(std::move(*invite));
    return;
  }
  if (auto file = StaticFileReply(request.verb, request.target, request.ifNoneMatch, WebFiles())) {
    respond(std::move(*file));
    return;
  }
  HttpDecoded decoded = DecodeHttpRequest(request.verb, request.target, request.body);
  if (auto* error = std::get_if<HttpError>(&decoded)) {
    respond(RestReply({error->status, std::move(error->contentType), std::move(error->body), {}}, false));
    return;
  }
  HttpCall& call = std::get<HttpCall>(decoded);
  if (request.link)
    request.link->SetCall(call.call.className + "." + call.call.methodName,
                          [&router = FRouter](const std::string& message) { router.Trace(message); });
  const bool statusPage = IsStatusPage(call.call);

  std::string sessionId = SessionFromPragma(request.pragma);
  if (sessionId.empty()) sessionId = std::move(call.sessionId);
  if (!sessionId.empty() && !FSessions.Touch(sessionId)) {
    respond(RestReply(Json(403, kSessionExpired), statusPage));
    return;
  }
  if (call.closeSession) {
    // Like every success reply it names the caller's session, now with no time
    // left. A caller without one has nothing to end: no session is made for
    // it (at the cap, making one would push out someone else's).
    HttpResponseData response = Json(200, "{\"result\":[true]}");
    if (!sessionId.empty()) {
      FSessions.Close(sessionId);
      response.pragma = "dssession=" + sessionId + ",dssessionexpires=0";
    }
    respond(RestReply(std::move(response), statusPage));
    return;
  }
  bool kept = true;
  if (sessionId.empty()) {
    sessionId = NewSession(request.link.get());
    if (sessionId.empty()) {
      sessionId = FSessions.Unkept();
      kept = false;
    }
  }

  CallContext context{sessionId, TransportKind::Http, request.link};
  // A call being answered is use of its session: a poll parked for hours
  // keeps it, however many other sessions come and go meanwhile. A quick
  // reader, answered at once or as soon as a lock is free, needs no keeping.
  std::shared_ptr<void> held = FRouter.IsQuickReader(call.call) ? nullptr : FSessions.Hold(sessionId);
  FRouter.Invoke(std::move(call.call), std::move(context),
                 [this, sessionId, kept, statusPage, respond = std::move(respond),
                  held = std::move(held)](Reply reply) {
                   HttpResponseData response =
                       Json(reply.kind == Reply::Kind::Error ? 500 : 200, reply.body ? std::string() : reply.Envelope());
                   response.sharedBody = std::move(reply.body);
                   const auto left = kept ? FSessions.Remaining(sessionId) : std::chrono::milliseconds(0);
                   if (left.count() > 0 || !kept) {
                     const std::string expires = std::to_string(left.count());
                     response.pragma.reserve(32 + sessionId.size());
                     response.pragma.append("dssession=").append(sessionId).append(",dssessionexpires=").append(expires);
                   }
                   respond(RestReply(std::move(response), statusPage));
                 });
}

}  // namespace remoting
