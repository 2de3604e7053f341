/*
 * Writes a reply's status line and header fields into one string, ending with the blank line
 * before the body.
 */
#include "HttpReplyHead.h"

#include <boost/beast/http.hpp>

namespace remoting {

std::string HttpReplyHead(unsigned version, const HttpResponseData& data, bool keepAlive, std::size_t contentLength) {
  const auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(data.status));
  std::string head;
  head.reserve(96 + reason.size() + data.contentType.size() + data.pragma.size());
  head += "HTTP/";
  // Beast counts versions as major*10+minor: 11 gives "1.1" and 10 gives "1.0".
  head += static_cast<char>('0' + version / 10 % 10);
  head += '.';
  head += static_cast<char>('0' + version % 10);
  head += ' ';
  head += std::to_string(data.status);
  head += ' ';
  head.append(reason.data(), reason.size());
  head += "\r\nContent-Type: ";
  head += data.contentType;
  if (!data.pragma.empty()) {
    head += "\r\nPragma: ";
    head += data.pragma;
  }
  for (const auto& [name, value] : data.headers) {
    head += "\r\n";
    head += name;
    head += ": ";
    head += value;
  }
  // Connection is written only where keepAlive differs from the version's default: close for 1.1,
  // keep-alive for 1.0 and earlier.
  if (version >= 11 && !keepAlive) head += "\r\nConnection: close";
  if (version < 11 && keepAlive) head += "\r\nConnection: keep-alive";
  head += "\r\nContent-Length: ";
  head += std::to_string(contentLength);
  head += "\r\n\r\n";
  return head;
}

}  // namespace remoting
