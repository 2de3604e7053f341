#include "HttpSession.h"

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
  if (!FConnections->Add(shared_from_this())) return Shut();
  Read();
}

void HttpSession::Read() {
  if (FClosed) return;
  FParser.emplace();
  FParser->header_limit(static_cast<std::uint32_t>(FLimits.headerLimit));
  FParser->body_limit(FLimits.bodyLimit);
  FStream.expires_after(FLimits.idleTimeout);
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
  http::async_read(FStream, FBuffer, *FParser,
                   [self = shared_from_this()](beast::error_code error, std::size_t) { self->OnRead(error); });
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

void HttpSession::Handle(const Request& request) {
  FVersion = request.version();
  FKeepAlive = request.keep_alive();
  FHead = request.method() == http::verb::head;
  // Being answered is not idle: a parked channel poll may wait for minutes.
  FStream.expires_never();
  const HttpRequestData data{request.method_string(), request.target(), request.body(),
                             request[http::field::pragma], request[http::field::if_none_match]};
  // A quick call answers before Handle returns, already on the strand.
  FHandler.Handle(data, [self = shared_from_this()](HttpResponseData response) {
    net::dispatch(self->FStream.get_executor(), [self, response = std::move(response)]() mutable {
      self->Send(std::move(response), false);
    });
  });
}

void HttpSession::Refuse(unsigned status, const char* text) {
  FVersion = 11;
  FKeepAlive = false;
  FHead = false;
  Send(HttpResponseData{status, "text/plain; charset=utf-8", text, {}}, true);
}

void HttpSession::Send(HttpResponseData data, bool closeAfter) {
  if (FClosed) return;  // the connection went away while the call ran
  const bool keepAlive = FKeepAlive && !closeAfter;
  if (!FHead) FReplyBody = std::move(data.body);
  FReplyHead = HttpReplyHead(FVersion, data, keepAlive, FReplyBody.size());
  closeAfter = !keepAlive;
  // A client that does not take its reply is as idle as one that sends nothing.
  FStream.expires_after(FLimits.idleTimeout);
  const std::array<net::const_buffer, 2> reply{net::buffer(FReplyHead), net::buffer(FReplyBody)};
  net::async_write(FStream, reply, [self = shared_from_this(), closeAfter](beast::error_code error, std::size_t) {
    self->OnWrite(error, closeAfter);
  });
}

void HttpSession::OnWrite(beast::error_code error, bool closeAfter) {
  // Released, not kept: thousands of connections sit parked between replies.
  std::string().swap(FReplyHead);
  std::string().swap(FReplyBody);
  if (error) return Shut();
  if (closeAfter) return Linger();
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
  beast::error_code ignored;
  FStream.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
  FStream.close();
}

}  // namespace remoting
