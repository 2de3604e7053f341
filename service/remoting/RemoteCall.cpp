/*
 * Builds the JSON reply body for each reply kind, and extracts the value from a result envelope.
 */
#include "RemoteCall.h"

#include <stdexcept>
#include <string_view>

#include "WireJson.h"

namespace remoting {

std::string Reply::Envelope() const {
  switch (kind) {
    case Kind::Result:
      return ResultEnvelope(text);
    case Kind::NoResult:
      return "{\"result\":[]}";
    case Kind::Error:
      return "{\"error\":" + JsonQuoted(text) + "}";
    case Kind::Raw:
      break;
  }
  // Raw replies use the shared body when there is one, and text otherwise.
  return body ? *body : text;
}

std::shared_ptr<const std::string> Reply::SharedEnvelope() const {
  // Shares the stored body without copying it; every other kind gets a newly built string.
  return body ? body : std::make_shared<const std::string>(Envelope());
}

namespace {
constexpr std::string_view kResultOpen = "{\"result\":[";
constexpr std::string_view kResultClose = "]}";
}  // namespace

std::string Reply::ResultEnvelope(const std::string& valueText) {
  std::string envelope;
  envelope.reserve(kResultOpen.size() + valueText.size() + kResultClose.size());
  envelope.append(kResultOpen).append(valueText).append(kResultClose);
  return envelope;
}

// For example, {"result":[5]} yields 5 and {"result":[]} yields an empty value. The size check
// keeps the prefix and suffix from overlapping, and anything else throws, quoting at most 40 of
// its characters.
std::string Reply::ResultValue(const std::string& envelope) {
  if (envelope.size() < kResultOpen.size() + kResultClose.size() || !envelope.starts_with(kResultOpen) ||
      !envelope.ends_with(kResultClose))
    throw std::invalid_argument("Not a result envelope: " + envelope.substr(0, 40));
  return envelope.substr(kResultOpen.size(), envelope.size() - kResultOpen.size() - kResultClose.size());
}

}  // namespace remoting
