/*
 * Answers the browser client's requests from a table of files: PlayReply maps verb and path to a
 * redirect, a 405, a 404, the file or a 304, and StaticFileReply adds the page's security headers
 * to whatever it returns. ContentTypeFor and EtagMatches are the pure helpers it uses for the
 * file's type and for revalidation.
 */
#include "StaticFiles.h"

#include "SecurityHeaders.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace remoting {

namespace {

const std::string_view kPlayRoot = "/play/";
const char* const kText = "text/plain; charset=utf-8";

// Every file is checked with the server on each use: a LAN game must not
// run yesterday's script against today's server, and a 304 is cheap.
const char* const kRevalidate = "no-cache";

// Relative, so that behind a proxy that serves us under a path prefix the
// browser stays under that prefix: from "/" and from "/play" alike it
// resolves to "<prefix>/play/".
HttpResponseData Redirect() { return {302, kText, "Found", {}, {{"Location", "play/"}}}; }

// Strips spaces and tabs at both ends; text of only those gives an empty view.
std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string_view ContentTypeFor(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  // The name must be longer than the extension, so a file called just ".js" is sent as bytes.
  for (const auto& [extension, type] : kTypes)
    if (path.size() > extension.size() && path.ends_with(extension)) return type;
  return "application/octet-stream";
}

bool EtagMatches(std::string_view ifNoneMatch, std::string_view etag) {
  while (!ifNoneMatch.empty()) {
    const std::size_t comma = ifNoneMatch.find(',');
    // Tags are taken one comma at a time: for W/"a", "b" against the etag "b", the first fails and
    // the second matches.
    std::string_view tag = Trim(ifNoneMatch.substr(0, comma));
    ifNoneMatch = comma == std::string_view::npos ? std::string_view() : ifNoneMatch.substr(comma + 1);
    if (tag == "*") return true;
    // If-None-Match compares weakly: W/"x" names the same file as "x".
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    if (tag == etag) return true;
  }
  return false;
}

namespace {

std::optional<HttpResponseData> PlayReply(std::string_view verb, std::string_view target,
                                          std::string_view ifNoneMatch, std::span<const StaticFile> files) {
  const std::string_view path = target.substr(0, target.find('?'));
  const bool read = verb == "GET" || verb == "HEAD";
  // Other verbs on / and /play are left to the REST decoder; the query string is ignored
  // throughout.
  if (path == "/" || path == "/play") {
    if (!read) return std::nullopt;
    return Redirect();
  }
  if (!path.starts_with(kPlayRoot)) return std::nullopt;
  if (!read) return HttpResponseData{405, kText, "Method not allowed", {}, {{"Allow", "GET, HEAD"}}};

  std::string_view name = path.substr(kPlayRoot.size());
  if (name.empty()) name = "index.html";
  const auto file = std::find_if(files.begin(), files.end(), [&](const StaticFile& f) { return f.path == name; });
  if (file == files.end()) return HttpResponseData{404, kText, "Not found", {}, {}};

  HttpResponseData reply{200, std::string(ContentTypeFor(file->path)), {}, {},
                         {{"ETag", std::string(file->etag)}, {"Cache-Control", kRevalidate}}};
  // The 304 keeps ETag and Cache-Control and sends no body, its contentLength carrying the file's
  // size.
  if (EtagMatches(ifNoneMatch, file->etag)) {
    reply.status = 304;
    reply.contentLength = file->body.size();
  } else {
    reply.body = file->body;
  }
  return reply;
}

}  // namespace

std::optional<HttpResponseData> StaticFileReply(std::string_view verb, std::string_view target,
                                                std::string_view ifNoneMatch, std::span<const StaticFile> files) {
  auto reply = PlayReply(verb, target, ifNoneMatch, files);
  // Every reply made here gets the page headers, the 302, 404 and 405 included; a nullopt gets
  // none.
  if (reply) AddPageHeaders(reply->headers);
  return reply;
}

}  // namespace remoting
