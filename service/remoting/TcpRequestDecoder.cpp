/*
 * Parses one TCP request line as JSON and checks its shape step by step, returning the class,
 * method and arguments, or the error message of the first check that fails.
 */
#include "TcpRequestDecoder.h"

#include "WireJson.h"

namespace remoting {

namespace {
const char* const kShape = "Expected {\"execute\":{\"<Class>.<Method>\":[<parameters>]}}";
}

TcpDecoded DecodeTcpRequest(std::string_view line) {
  const auto document = ParseJson(line);
  if (!document) return std::string("The request is not valid JSON");
  // A second top-level member beside execute is rejected as well.
  if (!document->IsObject() || document->MemberCount() != 1) return std::string(kShape);
  const auto execute = document->FindMember("execute");
  if (execute == document->MemberEnd() || !execute->value.IsObject() || execute->value.MemberCount() != 1)
    return std::string(kShape);

  const auto& method = *execute->value.MemberBegin();
  if (!method.value.IsArray()) return std::string(kShape);
  const std::string_view name(method.name.GetString(), method.name.GetStringLength());
  const std::size_t dot = name.find('.');
  // Split at the first dot: "A.B.C" gives class "A" and method "B.C"; a dot first or last is
  // rejected.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
    return "The request names no method: " + JsonQuoted(name);

  DecodedCall call;
  call.className = std::string(name.substr(0, dot));
  call.methodName = std::string(name.substr(dot + 1));
  for (const auto& value : method.value.GetArray()) call.args.push_back(ArgFromJson(value));
  return call;
}

}  // namespace remoting
