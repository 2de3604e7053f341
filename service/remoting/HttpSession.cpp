#include "HttpSession.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "HttpReplyHead.h"
#include "HttpRequestDecoder.h"

namespace remoting {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

namespace {

bool IsHttpError(const beast::error_code& error) {
  return error.category() == http::make_error_code(http::error::bad_method).category();
}

bool HasUnambiguousFraming(const http::request_header<>& header) {
  std::vector<std::string_view> codings;
  const auto [first, last] = header.equal_range(http::field::transfer_encoding);
  for (auto field = first; field != last; ++field) codings.push_back(field->value());
  return FramingIsUnambiguous(codings, header.count(http::field::content_length) > 0);
}

// How long a closing connection drains what the client still sends, so that
// our last reply is not lost to a reset.
constexpr std::chrono::seconds kLingerTime{2};

}  // namespace

HttpSession::HttpSession(net::ip::tcp::socket&& socket, HttpCallHandler& handler, const HttpLimits& limits,
                         std::shared_ptr<ConnectionSet> connections)
    : FStream(std::move(socket)), FHandler(handler), FLimits(limits), FConnections(std::move(connections)) {}

HttpSession::~HttpSession() { FConnections->Remove(this); }

void HttpSession::Run() { net::dispatch(FStream.get_executor(), [self = shared_from_this()] { self->Begin(); }); }

void HttpSession::Close() {
  net::post(FStream.get_executor(), [self = shared_from_this()] { self->Shut(); });
}

void HttpSession::Begin() {
  beast::error_code error;
  const auto peer = FStream.socket().remote_endpoint(error);
  // A peer gone before it could be asked has no address: loopback, as a
  // call made in the process, and closed at the first read anyway.
  FPeer = error ? net::ip::address(net::ip::address_v4::loopback()) : peer.address();
  FPeerClient = PeerClient(FPeer);
  FFromProxy = FLimits.trustedProxies->Trusts(FPeer);
  if (!FConnections->Add(shared_from_this(), FPeerClient.text, FPeerClient.loopback)) return Shut();
  Read();
}

void HttpSession::Read() {
  if (FClosed) return;
  FParser.emplace();
  FParser->header_limit(static_cast<std::uint32_t>(FLimits.headerLimit));
  FParser->body_limit(FLimits.bodyLimit);
  // A connection that never asks anything holds a place for nothing: its
  // first request must be complete soon after it was accepted.
  FStream.expires_after(FFirstRequest ? std::min(FLimits.firstRequestTimeout, FLimits.idleTimeout)
                                      : FLimits.idleTimeout);
  http::async_read_header(FStream, FBuffer, *FParser, [self = shared_from_this()](beast::error_code error, std::size_t) {
    self->OnHeader(error);
  });
}

void HttpSession::OnHeader(beast::error_code error) {
  if (FClosed) return;
  if (!error && !HasUnambiguousFraming(FParser->get())) return Refuse(400, "Bad request");
  if (error || FParser->is_done()) return OnRead(error);
  // Some HTTP stacks hold a POST body back until told to go on.
  if (beast::iequals(FParser->get()[http::field::expect], "100-continue")) {
    FContinue.emplace(http::status::continue_, FParser->get().version());
    http::async_write(FStream, *FContinue, [self = shared_from_this()](beast::error_code error, std::size_t) {
      self->FContinue.reset();
      if (error) return self->Shut();
      self->ReadBody();
    });
    return;
  }
  ReadBody();
}

void HttpSession::ReadBody() {
  if (FClosed) return;
  if (FParser->chunked()) return ReadChunks();
  http::async_read(FStream, FBuffer, *FParser,
                   [self = shared_from_this()](beast::error_code error, std::size_t) { self->OnRead(error); });
}

// Beast waits for the CRLF of a chunk line however long it takes, so a line
// ended by a bare LF would hold the connection until the idle time-out. The
// body is parsed here as it arrives, and what the parser cannot take yet is
// looked at before reading on: malformed framing is refused at once, and so
// is a chunk line or trailer section longer than a header may be.
void HttpSession::ReadChunks() {
  if (FClosed) return;
  FParser->eager(true);
  beast::error_code error;
  while (!FParser->is_done() && FBuffer.size() > 0) {
    const std::size_t used = FParser->put(FBuffer.data(), error);
    FBuffer.consume(used);
    if (error == http::error::need_more) break;
    if (error) return OnRead(error);
    if (used == 0) break;
  }
  if (FParser->is_done()) return OnRead({});
  const auto unparsed = FBuffer.cdata();
  if (ChunkLinesAreMalformed({static_cast<const char*>(unparsed.data()), unparsed.size()}) ||
      unparsed.size() > FLimits.headerLimit)
    return Refuse(400, "Bad request");
  FStream.async_read_some(FBuffer.prepare(4096), [self = shared_from_this()](beast::error_code error, std::size_t bytes) {
    self->FBuffer.commit(bytes);
    if (error == net::error::eof) {
      self->FParser->put_eof(error);
      if (!error) error = http::error::partial_message;
    }
    if (error) return self->OnRead(error);
    self->ReadChunks();
  });
}

void HttpSession::OnRead(beast::error_code error) {
  if (FClosed) return;
  if (error == http::error::header_limit) return Refuse(431, "Request header fields too large");
  if (error == http::error::body_limit) return Refuse(413, "Request body too large");
  if (error == http::error::end_of_stream || error == http::error::partial_message) return Shut();
  if (error && IsHttpError(error)) return Refuse(400, "Bad request");
  if (error) return Shut();  // time-out, reset, closed by the server
  Handle(FParser->get());
}

ClientAddress HttpSession::Client(const Request& request) const {
  if (!FFromProxy) return FPeerClient;
  std::vector<std::string_view> forwardedFor;
  const auto [first, last] = request.equal_range("X-Forwarded-For");
  for (auto field = first; field != last; ++field) forwardedFor.push_back(field->value());
  return RequestClient(FPeer, forwardedFor, *FLimits.trustedProxies);
}

void HttpSession::Handle(const Request& request) {
  FFirstRequest = false;
  FVersion = request.version();
  FKeepAlive = request.keep_alive();
  FHead = request.method() == http::verb::head;
  // Being answered is not idle: a parked channel poll may wait for minutes.
  FStream.expires_never();
  // The request's client address, decided here once: the session, tunnel
  // and rate limits per address all read it from the link.
  ClientAddress client = Client(request);
  FLink = std::make_shared<ClientLink>(std::move(client.text), client.loopback);
  FAnswering = true;
  const HttpRequestData data{request.method_string(), request.target(), request.body(),
                             request[http::field::pragma], request[http::field::if_none_match], FLink,
                             request[http::field::host], [this] { return LocalAuthority(); }};
  // A quick call answers before Handle returns, already on the connection's
  // executor.
  FHandler.Handle(data, [self = shared_from_this()](HttpResponseData response) {
    net::dispatch(self->FStream.get_executor(), [self, response = std::move(response)]() mutable {
      self->Send(std::move(response), false);
    });
  });
  Watch();
}

std::string HttpSession::LocalAuthority() const {
  beast::error_code error;
  const auto local = FStream.socket().local_endpoint(error);
  if (error) return {};
  const std::string address = local.address().to_string();
  return (local.address().is_v6() ? "[" + address + "]" : address) + ":" + std::to_string(local.port());
}

// While the call runs, the connection is read so that a client that goes
// away is noticed at once: a parked poll then gives its place back instead
// of taking the next broadcast with it. Bytes that arrive meanwhile are the
// next request's; they are kept, up to one request's worth. Once the client
// has ended its sending side there is nothing more to watch for.
void HttpSession::Watch() {
  if (FClosed || !FAnswering || FWatching || FPeerEnded) return;
  if (FBuffer.size() >= FLimits.headerLimit + FLimits.bodyLimit) return;
  FWatching = true;
  // Waits for readiness and only then takes a buffer: thousands of polls sit
  // parked, and a read buffer each would double what a parked poll costs.
  FStream.socket().async_wait(net::ip::tcp::socket::wait_read, [self = shared_from_this()](beast::error_code error) {
    std::size_t bytes = 0;
    if (!error) {
      auto& socket = self->FStream.socket();
      const std::size_t waiting = socket.available(error);
      if (!error && waiting > 0) {
        bytes = socket.read_some(self->FBuffer.prepare(std::min<std::size_t>(waiting, 4096)), error);
      } else if (!error) {
        // Readable with nothing to read: the client ended its side, or reset.
        const PeerState peer = PeerStateOf(socket.native_handle());
        if (peer == PeerState::Ended) error = net::error::eof;
        if (peer == PeerState::Reset) error = net::error::connection_reset;
      }
    }
    self->OnWatch(error, bytes);
  });
}

void HttpSession::OnWatch(beast::error_code error, std::size_t bytes) {
  FWatching = false;
  if (FClosed) return;
  if (!error) FBuffer.commit(bytes);
  if (!error || error == net::error::operation_aborted) {
    if (FAnswering) return Watch();
    if (FResume) Continue();
    return;
  }
  if (error == net::error::eof) {
    // The client sends nothing more (a half-close), but may still read: the
    // answer is written, unless it is a poll's, which gives its place back.
    FPeerEnded = true;
    if (FAnswering && FLink && FLink->Ended()) return Shut();
    if (FResume) Continue();
    return;
  }
  // Reset. While the call still runs its answer has nowhere to go; once the
  // reply is being written, the write tells whether it arrived.
  if (FAnswering) return Shut();
  FPeerGone = true;
  if (FResume) Shut();
}

void HttpSession::Refuse(unsigned status, const char* text) {
  FVersion = 11;
  FKeepAlive = false;
  FHead = false;
  Send(HttpResponseData{status, "text/plain; charset=utf-8", text, {}}, true);
}

void HttpSession::Send(HttpResponseData data, bool closeAfter) {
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
  FAnswering = false;
  if (FWatching) {
    beast::error_code ignored;
    FStream.socket().cancel(ignored);
  }
  if (data.Body().size() > FLimits.replyLimit) {
    data = HttpResponseData{500, kJsonContentType,
                            "{\"error\":\"The reply of " + std::to_string(data.Body().size()) +
                                " bytes is larger than the limit of " + std::to_string(FLimits.replyLimit) + " bytes\"}",
                            {}};
  }
  const bool keepAlive = FKeepAlive && !closeAfter;
  // A HEAD, or a 304, announces the length the GET's body has.
  const std::size_t length = data.contentLength.value_or(data.Body().size());
  if (!FHead) {
    FReplyBody = std::move(data.body);
    FReplySharedBody = std::move(data.sharedBody);
  }
  FReplyHead = HttpReplyHead(FVersion, data, keepAlive, length);
  FCloseAfter = !keepAlive;
  const net::const_buffer body = FReplySharedBody ? net::buffer(*FReplySharedBody) : net::buffer(FReplyBody);
  FUnsent.emplace(std::array<net::const_buffer, 2>{net::buffer(FReplyHead), body});
  WriteSome();
}

// Written piece by piece, so that the time-out measures progress: a client
// that takes no byte of its reply for the write time-out is dropped, while a
// slow one that keeps reading is not. Nearly every reply fits the socket's
// buffer whole: it is written at once, without the time-out's timer, which
// is armed only for a reply that must wait for its client.
void HttpSession::WriteSome() {
  auto& socket = FStream.socket();
  beast::error_code error;
  if (!socket.non_blocking()) socket.non_blocking(true, error);
  while (!error) {
    const std::size_t bytes = socket.write_some(*FUnsent, error);
    if (error) break;
    FUnsent->consume(bytes);
    if (net::buffer_size(*FUnsent) == 0) {
      // What follows a reply (the next read, or the close) waits its turn:
      // a broadcast writes hundreds of replies in one go, and each of them
      // should be on its way before any connection starts reading again.
      net::post(FStream.get_executor(), [self = shared_from_this()] { self->OnWrite({}); });
      return;
    }
  }
  if (error != net::error::would_block && error != net::error::try_again) return OnWrite(error);
  WriteWhenReady();
}

void HttpSession::WriteWhenReady() {
  FStream.expires_after(FLimits.writeTimeout);
  FStream.async_write_some(*FUnsent, [self = shared_from_this()](beast::error_code error, std::size_t bytes) {
    if (error) return self->OnWrite(error);
    self->FUnsent->consume(bytes);
    if (net::buffer_size(*self->FUnsent) == 0) return self->OnWrite({});
    self->WriteWhenReady();
  });
}

void HttpSession::OnWrite(beast::error_code error) {
  // Released, not kept: thousands of connections sit parked between replies.
  FUnsent.reset();
  std::string().swap(FReplyHead);
  std::string().swap(FReplyBody);
  FReplySharedBody.reset();
  if (error) {
    if (FLink) FLink->ReplyNotWritten(error.message());
    return Shut();
  }
  if (FLink) FLink->Delivered();
  FLink.reset();
  if (FPeerGone) return Shut();
  if (FWatching) {
    FResume = true;  // the cancelled watch ends first
    return;
  }
  Continue();
}

void HttpSession::Continue() {
  FResume = false;
  if (FCloseAfter) return Linger();
  Read();
}

void HttpSession::Linger() {
  if (FClosed) return;
  beast::error_code ignored;
  FStream.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
  FStream.expires_after(std::min<std::chrono::milliseconds>(kLingerTime, FLimits.idleTimeout));
  Drain(std::make_shared<std::array<char, 4096>>());
}

void HttpSession::Drain(std::shared_ptr<std::array<char, 4096>> scratch) {
  if (FClosed) return;
  auto& buffer = *scratch;
  FStream.async_read_some(net::buffer(buffer), [self = shared_from_this(), scratch = std::move(scratch)](
                                                   beast::error_code error, std::size_t) mutable {
    if (error) return self->Shut();  // the client's end, or the linger time is up
    self->Drain(std::move(scratch));
  });
}

void HttpSession::Shut() {
  if (FClosed) return;
  FClosed = true;
  // An answer not written (yet) is not delivered: a message it carried goes
  // back to its queue.
  if (FLink) FLink->Gone();
  beast::error_code ignored;
  FStream.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
  FStream.close();
}

}  // namespace remoting
