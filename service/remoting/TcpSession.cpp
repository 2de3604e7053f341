#include "TcpSession.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "CallRouter.h"
#include "SessionManager.h"
#include "TcpRequestDecoder.h"

namespace remoting {

namespace beast = boost::beast;
namespace net = boost::asio;

TcpSession::TcpSession(net::ip::tcp::socket&& socket, CallRouter& router, SessionManager& sessions,
                       const TcpLimits& limits, std::shared_ptr<ConnectionSet> connections)
    : FStream(std::move(socket)),
      FRouter(router),
      FSessions(sessions),
      FLimits(limits),
      FConnections(std::move(connections)) {}

TcpSession::~TcpSession() { FConnections->Remove(this); }

void TcpSession::Run() { net::dispatch(FStream.get_executor(), [self = shared_from_this()] { self->Begin(); }); }

void TcpSession::Close() {
  net::post(FStream.get_executor(), [self = shared_from_this()] { self->Shut(); });
}

void TcpSession::Begin() {
  if (!FConnections->Add(shared_from_this())) return Shut();
  FSessionId = FSessions.Create();
  Pump();
}

// Takes the next complete line and answers it, or reads more.
void TcpSession::Pump() {
  while (!FBusy && !FClosed) {
    const std::size_t end = FInput.find('\n');
    if (end == std::string::npos) {
      if (FDiscarding) {
        FInput.clear();
      } else if (FInput.size() > FLimits.lineLimit) {
        FInput.clear();
        FDiscarding = true;
        return Send(Reply::Failure("The request line is longer than " + std::to_string(FLimits.lineLimit) +
                                   " bytes").Envelope());
      }
      return Read();
    }
    std::string line = FInput.substr(0, end);
    FInput.erase(0, end + 1);
    if (FDiscarding) {  // the tail of a line already answered as too long
      FDiscarding = false;
      continue;
    }
    if (line.size() > FLimits.lineLimit)
      return Send(Reply::Failure("The request line is longer than " + std::to_string(FLimits.lineLimit) +
                                 " bytes").Envelope());
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;  // blank lines ask nothing
    return Handle(line);
  }
}

void TcpSession::Read() {
  FStream.expires_after(FLimits.idleTimeout);
  FStream.async_read_some(net::buffer(FChunk), [self = shared_from_this()](beast::error_code error, std::size_t n) {
    if (self->FClosed) return;
    if (error) return self->Shut();
    self->FInput.append(self->FChunk.data(), n);
    self->Pump();
  });
}

void TcpSession::Handle(const std::string& line) {
  TcpDecoded decoded = DecodeTcpRequest(line);
  if (auto* message = std::get_if<std::string>(&decoded)) return Send(Reply::Failure(*message).Envelope());

  // A session that expired or was dropped while the connection stayed open
  // is replaced: the connection is the session.
  if (!FSessions.Touch(FSessionId)) FSessionId = FSessions.Create();
  FBusy = true;
  FStream.expires_never();
  FRouter.Invoke(std::move(std::get<DecodedCall>(decoded)), CallContext{FSessionId, TransportKind::Tcp},
                 [self = shared_from_this()](Reply reply) {
                   net::dispatch(self->FStream.get_executor(),
                                 [self, text = reply.Envelope()]() mutable { self->Send(std::move(text)); });
                 });
}

void TcpSession::Send(std::string text) {
  if (FClosed) return;  // the connection went away while the call ran
  FBusy = true;
  FOutput = std::move(text);
  FOutput += '\n';
  FStream.expires_after(FLimits.idleTimeout);
  net::async_write(FStream, net::buffer(FOutput), [self = shared_from_this()](beast::error_code error, std::size_t) {
    if (self->FClosed) return;
    if (error) return self->Shut();
    self->FBusy = false;
    self->Pump();
  });
}

void TcpSession::Shut() {
  if (FClosed) return;
  FClosed = true;
  FSessions.Close(FSessionId);
  beast::error_code ignored;
  FStream.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
  FStream.close();
}

}  // namespace remoting
