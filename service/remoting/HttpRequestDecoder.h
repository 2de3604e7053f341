#pragma once
// Turns an HTTP request (verb, target, body) into the call it names, or
// into the HTTP error that answers it. Pure: no sessions, no I/O.
//
//   /datasnap/rest/<Class>/<Method>/<p1>/<p2>/...   ("datasnap", "rest": any case)
//
// The raw path is split on '/', then every segment is percent-decoded as
// UTF-8 ('+' stays a plus). GET calls the method as named; POST, PUT and
// DELETE call update<Method>, accept<Method> and cancel<Method>, except on
// DSAdmin and for a quoted name ("%22Name%22"). A POST or PUT body
// {"_parameters":[...]} appends those values; any other JSON body is
// appended as one last parameter.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "RemoteCall.h"

namespace remoting {

struct HttpCall {
  DecodedCall call;
  std::string sessionId;      // from "?sid=", empty when absent
  bool closeSession = false;  // GET /datasnap/rest/CloseSession/
};

struct HttpError {
  unsigned status = 400;
  std::string contentType;
  std::string body;
};

using HttpDecoded = std::variant<HttpCall, HttpError>;

HttpDecoded DecodeHttpRequest(std::string_view verb, std::string_view target, std::string_view body);

// The session id of a "Pragma: dssession=<id>,..." header, or empty.
std::string SessionFromPragma(std::string_view pragma);

// RFC 9112 section 6: a body is framed by Content-Length alone or by the one
// transfer coding "chunked" alone (any case). Any other coding, a list of
// them, several Transfer-Encoding fields or one beside Content-Length could be
// framed differently by something in front of us, and what we took for the
// body would run as a second, smuggled request: such a request is refused.
bool FramingIsUnambiguous(const std::vector<std::string_view>& transferEncodings, bool hasContentLength);

// Of a chunked body, the bytes the parser could not take yet. They are always
// a chunk line (the CRLF ending the data before it first) or the last chunk
// with its trailers, never chunk data: every line in them must end in CRLF.
// A bare LF or CR there can never complete a line, so the body is malformed
// now rather than after any amount of waiting.
bool ChunkLinesAreMalformed(std::string_view unparsed);

// Percent-decodes a segment; nullopt for a broken escape ("%zz", "%4").
std::optional<std::string> PercentDecode(std::string_view text);

extern const char* const kJsonContentType;  // "application/json; charset=utf-8"

}  // namespace remoting
