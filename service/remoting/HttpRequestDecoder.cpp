/*
 * Turns a REST target into class, method and raw arguments, or into the HttpError that answers it.
 * It also checks how a request body is framed. DecodeHttpRequest splits off the query and checks
 * the /datasnap/rest/ prefix. It then percent-decodes and UTF-8-checks each path segment, maps the
 * verb onto the method name and appends body parameters.
 */
#include "HttpRequestDecoder.h"

#include <optional>
#include <vector>

#include "Utf8Text.h"
#include "WireJson.h"

namespace remoting {

const char* const kJsonContentType = "application/json; charset=utf-8";

namespace {

const std::string_view kContextPrefix = "/datasnap/rest/";

// ASCII-only case folding; bytes outside A-Z compare as they are.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// -1 marks a byte that is not a hex digit, which PercentDecode treats as a broken escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

HttpError JsonError(unsigned status, const std::string& message) {
  return HttpError{status, kJsonContentType, Reply::Failure(message).Envelope()};
}

// Keeps empty parts: "a//b" gives "a", "", "b", and an empty text gives one empty part.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Only the first sid= pair counts. A value with a broken escape is kept as written rather than
// dropped.
std::string SessionFromQuery(std::string_view query) {
  for (std::string_view pair : Split(query, '&')) {
    if (pair.substr(0, 4) != "sid=") continue;
    const std::string_view value = pair.substr(4);
    const auto decoded = PercentDecode(value);
    return decoded ? *decoded : std::string(value);
  }
  return {};
}

// The name of the method a verb calls (GET, POST, PUT or DELETE).
std::string MethodForVerb(std::string_view verb, const std::string& className, std::string name) {
  // A name in quotes, such as "\"Games\"", loses them and is called as named whatever the verb.
  const bool quoted = name.size() >= 2 && name.front() == '"' && name.back() == '"';
  if (quoted) name = name.substr(1, name.size() - 2);
  if (verb == "GET" || quoted || className == "DSAdmin") return name;
  if (verb == "POST") return "update" + name;
  if (verb == "PUT") return "accept" + name;
  // DecodeHttpRequest admits only four verbs, so only DELETE reaches here: DELETE on Game calls
  // cancelGame.
  return "cancel" + name;
}

// Appends the parameters a body carries; an error when it is not JSON.
std::optional<HttpError> AppendBody(std::string_view body, std::vector<RawArg>& args) {
  // A body of only spaces, tabs and line breaks adds no parameter.
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return std::nullopt;
  const auto document = ParseJson(body);
  if (!document) return JsonError(400, "The request body is not valid JSON");
  if (document->IsObject()) {
    const auto parameters = document->FindMember("_parameters");
    if (parameters != document->MemberEnd() && parameters->value.IsArray()) {
      for (const auto& value : parameters->value.GetArray()) args.push_back(ArgFromJson(value));
      return std::nullopt;
    }
  }
  // Anything else becomes one parameter, including an object without an array named _parameters.
  args.push_back(ArgFromJson(*document));
  return std::nullopt;
}

}  // namespace

std::optional<std::string> PercentDecode(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      result += text[i];
      continue;
    }
    // An escape needs two more bytes: "%4" at the end, where i+2 equals the size, fails.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    result += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return result;
}

std::string SessionFromPragma(std::string_view pragma) {
  for (std::string_view directive : Split(pragma, ',')) {
    const std::size_t first = directive.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    // Trims spaces and tabs at both ends, so " dssession=ab " gives "ab". The prefix match ignores
    // case; the id keeps its own.
    directive = directive.substr(first, directive.find_last_not_of(" \t") - first + 1);
    if (EqualsIgnoreCase(directive.substr(0, 10), "dssession=")) return std::string(directive.substr(10));
  }
  return {};
}

HttpDecoded DecodeHttpRequest(std::string_view verb, std::string_view target, std::string_view body) {
  const std::size_t question = target.find('?');
  const std::string_view path = target.substr(0, question);
  const std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);

  // The size check comes first, so indexes 9 and 14 are in range of the 15-byte prefix.
  const bool inContext = path.size() >= kContextPrefix.size() && path[0] == '/' &&
                         EqualsIgnoreCase(path.substr(1, 8), "datasnap") && path[9] == '/' &&
                         EqualsIgnoreCase(path.substr(10, 4), "rest") && path[14] == '/';
  // The path is checked before the verb, so a wrong path is answered 404 whatever the verb.
  if (!inContext) return HttpError{404, "text/plain; charset=utf-8", "Not found"};
  if (verb != "GET" && verb != "POST" && verb != "PUT" && verb != "DELETE")
    return HttpError{501, "text/plain; charset=utf-8", "Not implemented"};

  std::string_view rest = path.substr(kContextPrefix.size());
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);  // one trailing '/' adds nothing
  std::vector<std::string> segments;
  if (!rest.empty()) {
    for (std::string_view raw : Split(rest, '/')) {
      auto decoded = PercentDecode(raw);
      if (!decoded) return JsonError(400, "Broken percent escape in path segment " + JsonQuoted(raw));
      if (!IsValidUtf8(*decoded)) return JsonError(400, "Path segment " + JsonQuoted(raw) + " is not valid UTF-8");
      segments.push_back(std::move(*decoded));
    }
  }

  HttpCall result;
  result.sessionId = SessionFromQuery(query);
  // GET /datasnap/rest/CloseSession/ loses its trailing slash and leaves one segment, so it
  // matches here without naming a method.
  if (verb == "GET" && segments.size() == 1 && segments[0] == "CloseSession") {
    result.closeSession = true;
    return result;
  }
  if (segments.size() < 2 || segments[0].empty() || segments[1].empty())
    return JsonError(400, "Expected /datasnap/rest/<Class>/<Method>/<parameters>");

  DecodedCall& call = result.call;
  call.className = std::move(segments[0]);
  call.methodName = MethodForVerb(verb, call.className, std::move(segments[1]));
  // Path parameters go in as they were decoded: POST /datasnap/rest/TServerMethods1/PlayCard/3
  // gives method updatePlayCard and the one argument "3".
  for (std::size_t i = 2; i < segments.size(); ++i) call.args.push_back(RawArg{std::move(segments[i]), false});
  if (verb == "POST" || verb == "PUT") {
    if (auto error = AppendBody(body, call.args)) return *error;
  }
  return result;
}

bool FramingIsUnambiguous(const std::vector<std::string_view>& transferEncodings, bool hasContentLength) {
  if (transferEncodings.empty()) return true;
  // A Content-Length beside a Transfer-Encoding, or two Transfer-Encoding fields, is refused. So
  // is one field "gzip, chunked", which does not equal "chunked".
  if (hasContentLength || transferEncodings.size() != 1) return false;
  std::string_view coding = transferEncodings.front();
  const std::size_t first = coding.find_first_not_of(" \t");
  // A blank field names no coding.
  if (first == std::string_view::npos) return false;
  coding = coding.substr(first, coding.find_last_not_of(" \t") - first + 1);
  return EqualsIgnoreCase(coding, "chunked");
}

bool ChunkLinesAreMalformed(std::string_view unparsed) {
  for (std::size_t i = 0; i < unparsed.size(); ++i) {
    // A lone CR as the last byte passes, since its LF may still arrive; "5\n" fails at the LF.
    if (unparsed[i] == '\n' && (i == 0 || unparsed[i - 1] != '\r')) return true;
    if (unparsed[i] == '\r' && i + 1 < unparsed.size() && unparsed[i + 1] != '\n') return true;
  }
  return false;
}

}  // namespace remoting
