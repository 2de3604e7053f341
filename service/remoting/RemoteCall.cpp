#include "RemoteCall.h"

#include "WireJson.h"

namespace remoting {

std::string Reply::Envelope() const {
  switch (kind) {
    case Kind::Result:
      return "{\"result\":[" + text + "]}";
    case Kind::NoResult:
      return "{\"result\":[]}";
    case Kind::Error:
      return "{\"error\":" + JsonQuoted(text) + "}";
    case Kind::Raw:
      break;
  }
  return text;
}

}  // namespace remoting
