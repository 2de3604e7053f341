#pragma once
// The browser client's files, answered from a table compiled into the
// binary. Pure: a request's verb, target and If-None-Match in, a reply out.
//
//   GET /play/...          the file, or 404 when there is none
//   GET /play              302 to /play/ (relative links need the slash)
//   GET /                  302 to /play/
//   other verbs on /play/  405
//   anything else          not ours (nullopt): the REST decoder answers it

#include <optional>
#include <span>
#include <string_view>

#include "HttpCallHandler.h"

namespace remoting {

struct StaticFile {
  std::string_view path;  // below /play/, as requested: "index.html", "js/app.js"
  std::string_view etag;  // quoted, as sent: "\"3f2a...\""
  std::string_view body;
};

// The files of web/, generated at build time.
std::span<const StaticFile> WebFiles();

// By the file name's extension; unknown ones are sent as bytes.
std::string_view ContentTypeFor(std::string_view path);

// True when an If-None-Match value ("*", or a list of tags, weak or strong)
// names `etag`.
bool EtagMatches(std::string_view ifNoneMatch, std::string_view etag);

std::optional<HttpResponseData> StaticFileReply(std::string_view verb, std::string_view target,
                                                std::string_view ifNoneMatch, std::span<const StaticFile> files);

}  // namespace remoting
