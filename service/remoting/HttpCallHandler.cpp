#include "HttpCallHandler.h"

#include "CallRouter.h"
#include "ClientLink.h"
#include "HttpRequestDecoder.h"
#include "SessionManager.h"
#include "StaticFiles.h"

namespace remoting {

namespace {

const char* const kSessionExpired = "{\"SessionExpired\":\"The session has expired or is not known\"}";

HttpResponseData Json(unsigned status, std::string body) { return {status, kJsonContentType, std::move(body), {}}; }

}  // namespace

HttpCallHandler::HttpCallHandler(CallRouter& router, SessionManager& sessions)
    : FRouter(router), FSessions(sessions) {}

void HttpCallHandler::Handle(const HttpRequestData& request, HttpResponder respond) {
  if (auto file = StaticFileReply(request.verb, request.target, request.ifNoneMatch, WebFiles())) {
    respond(std::move(*file));
    return;
  }
  HttpDecoded decoded = DecodeHttpRequest(request.verb, request.target, request.body);
  if (auto* error = std::get_if<HttpError>(&decoded)) {
    respond({error->status, std::move(error->contentType), std::move(error->body), {}});
    return;
  }
  HttpCall& call = std::get<HttpCall>(decoded);
  if (request.link)
    request.link->SetCall(call.call.className + "." + call.call.methodName,
                          [&router = FRouter](const std::string& message) { router.Trace(message); });

  std::string sessionId = SessionFromPragma(request.pragma);
  if (sessionId.empty()) sessionId = std::move(call.sessionId);
  if (!sessionId.empty() && !FSessions.Touch(sessionId)) {
    respond(Json(403, kSessionExpired));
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
    respond(std::move(response));
    return;
  }
  if (sessionId.empty()) sessionId = FSessions.Create();

  CallContext context{sessionId, TransportKind::Http, request.link};
  // A call being answered is use of its session: a poll parked for hours
  // keeps it, however many other sessions come and go meanwhile.
  FRouter.Invoke(std::move(call.call), std::move(context),
                 [this, sessionId, respond = std::move(respond), held = FSessions.Hold(sessionId)](Reply reply) {
                   HttpResponseData response =
                       Json(reply.kind == Reply::Kind::Error ? 500 : 200, reply.Envelope());
                   const auto left = FSessions.Remaining(sessionId);
                   if (left.count() > 0)
                     response.pragma =
                         "dssession=" + sessionId + ",dssessionexpires=" + std::to_string(left.count());
                   respond(std::move(response));
                 });
}

}  // namespace remoting
