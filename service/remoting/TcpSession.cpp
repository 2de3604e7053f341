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
  beast::error_code error;
  const auto peer = FStream.socket().remote_endpoint(error);
  if (!error) {
    FPeer = peer.address().to_string();
    FLoopback = peer.address().is_loopback();
  }
  if (!FConnections->Add(shared_from_this(), FPeer, FLoopback)) return Shut();
  FSessionId = FSessions.Create();
  // An idle connection of this transport may otherwise live for hours
  // without ever having asked anything.
  FFirstRequestBy = std::chrono::steady_clock::now() + FLimits.firstRequestTimeout;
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

// Reading goes on while a request is answered, so that a client that goes
// away is noticed at once (a parked poll gives its place back); what arrives
// meanwhile waits in FInput, up to a line's worth. After the client's end of
// stream nothing more will come: once its last line is answered, the
// connection closes.
void TcpSession::Read() {
  if (FReading || FClosed) return;
  if (FPeerEnded) {
    if (!FBusy) Shut();
    return;
  }
  if (FBusy && FInput.size() > FLimits.lineLimit) return;
  FReading = true;
  if (FFirstRequestBy && *FFirstRequestBy < std::chrono::steady_clock::now() + FLimits.idleTimeout)
    FStream.expires_at(*FFirstRequestBy);
  else
    FStream.expires_after(FLimits.idleTimeout);
  FStream.async_read_some(net::buffer(FChunk), [self = shared_from_this()](beast::error_code error, std::size_t n) {
    self->FReading = false;
    if (self->FClosed) return;
    if (error == net::error::eof) {
      // A half-close: every line already sent is still answered, except
      // that a poll gives its place back.
      self->FPeerEnded = true;
      if (self->FBusy && !self->FWriting && self->FLink && self->FLink->Ended()) return self->Shut();
      if (!self->FBusy) self->Shut();
      return;
    }
    if (error) {
      // While a reply is written, its write tells whether it arrived.
      if (self->FWriting) {
        self->FPeerGone = true;
        return;
      }
      return self->Shut();
    }
    self->FInput.append(self->FChunk.data(), n);
    if (self->FBusy) return self->Read();
    self->Pump();
  });
}

void TcpSession::Handle(const std::string& line) {
  FFirstRequestBy.reset();
  TcpDecoded decoded = DecodeTcpRequest(line);
  if (auto* message = std::get_if<std::string>(&decoded)) return Send(Reply::Failure(*message).Envelope());

  // A session that expired or was dropped while the connection stayed open
  // is replaced: the connection is the session.
  if (!FSessions.Touch(FSessionId)) FSessionId = FSessions.Create();
  FBusy = true;
  FLink = std::make_shared<ClientLink>(FPeer, FLoopback);
  const DecodedCall& call = std::get<DecodedCall>(decoded);
  FLink->SetCall(call.className + "." + call.methodName,
                 [&router = FRouter](const std::string& message) { router.Trace(message); });
  FRouter.Invoke(std::move(std::get<DecodedCall>(decoded)), CallContext{FSessionId, TransportKind::Tcp, FLink},
                 [self = shared_from_this()](Reply reply) {
                   net::dispatch(self->FStream.get_executor(),
                                 [self, text = reply.Envelope()]() mutable { self->Send(std::move(text)); });
                 });
  if (FBusy && !FWriting) Read();
}

void TcpSession::Send(std::string text) {
  if (FClosed) {  // the connection went away while the call ran
    if (FLink) {
      FLink->Gone();
      FLink->ReplyNotWritten("the connection was closed");
    }
    return;
  }
  // The client's end of stream may still wait behind this answer in the
  // connection's queue: a poll's answer then goes back rather than into a
  // connection whose client has finished. Other answers are written anyway,
  // so only a poll's costs the look.
  if (FLink && !FPeerEnded && FLink->HasHandler() &&
      PeerStateOf(FStream.socket().native_handle()) == PeerState::Ended) {
    FPeerEnded = true;
    if (FLink->Ended()) return Shut();
  }
  FBusy = true;
  FWriting = true;
  if (text.size() > FLimits.replyLimit) {
    text = Reply::Failure("The reply of " + std::to_string(text.size()) + " bytes is larger than the limit of " +
                          std::to_string(FLimits.replyLimit) + " bytes").Envelope();
  }
  FOutput = std::move(text);
  FOutput += '\n';
  FWritten = 0;
  WriteSome();
}

// Written piece by piece, so that the time-out measures progress: a client
// that takes no byte of its reply for the write time-out is dropped.
void TcpSession::WriteSome() {
  FStream.expires_after(FLimits.writeTimeout);
  FStream.async_write_some(net::buffer(FOutput.data() + FWritten, FOutput.size() - FWritten),
                           [self = shared_from_this()](beast::error_code error, std::size_t n) {
                             if (error) return self->OnWrite(error);
                             self->FWritten += n;
                             if (self->FWritten < self->FOutput.size()) return self->WriteSome();
                             self->OnWrite({});
                           });
}

void TcpSession::OnWrite(beast::error_code error) {
  FWriting = false;
  std::string().swap(FOutput);
  if (error && FLink) FLink->ReplyNotWritten(error.message());
  if (FClosed) return;
  if (error) return Shut();
  if (FLink) FLink->Delivered();
  FLink.reset();
  if (FPeerGone) return Shut();
  FBusy = false;
  Pump();
}

void TcpSession::Shut() {
  if (FClosed) return;
  FClosed = true;
  if (FLink) FLink->Gone();
  FSessions.Close(FSessionId);
  beast::error_code ignored;
  FStream.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
  FStream.close();
}

}  // namespace remoting
