#pragma once
// Turns one line of the TCP transport into the call it names, or into the
// message of the error line that answers it. Pure: no I/O.
//
//   {"execute":{"<Class>.<Method>":[<params>]}}

#include <string>
#include <string_view>
#include <variant>

#include "RemoteCall.h"

namespace remoting {

// A call, or the error message for a line that is not JSON or not of the shape.
using TcpDecoded = std::variant<DecodedCall, std::string>;

TcpDecoded DecodeTcpRequest(std::string_view line);

}  // namespace remoting
