#pragma once
// The status line and headers of a reply, as Beast's serializer writes them
// for the same response: fields in the order set, Connection only where the
// version's default does not hold, Content-Length last. Built by hand
// because the serializer's generic walk over header fields cost more than a
// quick call itself.

#include <cstddef>
#include <string>

#include "HttpCallHandler.h"

namespace remoting {

// `version` as Beast counts it (11 = HTTP/1.1); `data.body` is not read.
std::string HttpReplyHead(unsigned version, const HttpResponseData& data, bool keepAlive, std::size_t contentLength);

}  // namespace remoting
