// The browser client's files: which requests they answer and how, on a
// small table of our own, and the table the build compiled in.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "StaticFiles.h"

namespace {

using remoting::HttpResponseData;
using remoting::StaticFile;

const StaticFile kFiles[] = {
    {"index.html", "\"aa11\"", "<!doctype html>"},
    {"js/app.js", "\"bb22\"", "export {};"},
    {"style.css", "\"cc33\"", "body{}"},
};

std::map<std::string, std::string> Headers(const HttpResponseData& reply) {
  return {reply.headers.begin(), reply.headers.end()};
}

TEST(StaticFiles, AnswersFilesRedirectsAndLeavesTheRestAlone) {
  const struct {
    const char* verb;
    const char* target;
    unsigned status;  // 0: not ours, the REST decoder answers
    const char* contentType;
    const char* body;
  } cases[] = {
      {"GET", "/play/", 200, "text/html; charset=utf-8", "<!doctype html>"},
      {"GET", "/play/?watch", 200, "text/html; charset=utf-8", "<!doctype html>"},
      {"GET", "/play/index.html", 200, "text/html; charset=utf-8", "<!doctype html>"},
      {"GET", "/play/js/app.js", 200, "text/javascript; charset=utf-8", "export {};"},
      {"GET", "/play/style.css?v=2", 200, "text/css; charset=utf-8", "body{}"},
      {"HEAD", "/play/style.css", 200, "text/css; charset=utf-8", "body{}"},
      {"GET", "/play/missing.js", 404, "text/plain; charset=utf-8", "Not found"},
      {"GET", "/play/../play/index.html", 404, "text/plain; charset=utf-8", "Not found"},
      {"GET", "/play/js/", 404, "text/plain; charset=utf-8", "Not found"},
      {"POST", "/play/index.html", 405, "text/plain; charset=utf-8", "Method not allowed"},
      {"GET", "/", 302, "text/plain; charset=utf-8", "Found"},
      {"GET", "/play", 302, "text/plain; charset=utf-8", "Found"},
      {"POST", "/", 0, "", ""},
      {"GET", "/playground", 0, "", ""},
      {"GET", "/index.html", 0, "", ""},
      {"GET", "/datasnap/rest/TServerMethods1/Players", 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.verb) + " " + c.target);
    const auto reply = remoting::StaticFileReply(c.verb, c.target, "", kFiles);
    if (c.status == 0) {
      EXPECT_FALSE(reply);
      continue;
    }
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->contentType, c.contentType);
    EXPECT_EQ(reply->body, c.body);
    EXPECT_TRUE(reply->pragma.empty()) << "files make no session";
    const auto headers = Headers(*reply);
    if (c.status == 200) {
      EXPECT_EQ(headers.at("Cache-Control"), "no-cache");
      EXPECT_EQ(headers.count("ETag"), 1u);
    }
    if (c.status == 302) {
      // Relative: behind a proxy's path prefix the browser stays under it.
      EXPECT_EQ(headers.at("Location"), "play/");
    }
    if (c.status == 405) {
      EXPECT_EQ(headers.at("Allow"), "GET, HEAD");
    }
    // Whatever it answers under /play/, the browser is held to the page's rules.
    EXPECT_EQ(headers.at("Content-Security-Policy"),
              "default-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'");
    EXPECT_EQ(headers.at("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(headers.at("Referrer-Policy"), "no-referrer");
  }
}

// A 304 has no body but names the length of the one a GET carries.
TEST(StaticFiles, AKnownTagAnswers304WithNoBody) {
  const struct {
    const char* ifNoneMatch;
    unsigned status;
  } cases[] = {
      {"\"bb22\"", 304},
      {"W/\"bb22\"", 304},
      {"\"old\", \"bb22\"", 304},
      {"*", 304},
      {"", 200},
      {"\"aa11\"", 200},  // another file's tag
      {"bb22", 200},      // unquoted is not the tag
      {"\"bb22", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ifNoneMatch);
    const auto reply = remoting::StaticFileReply("GET", "/play/js/app.js", c.ifNoneMatch, kFiles);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->body, c.status == 304 ? "" : "export {};");
    EXPECT_EQ(reply->contentLength.value_or(reply->body.size()), 10u);
    EXPECT_EQ(Headers(*reply).at("ETag"), "\"bb22\"");
    EXPECT_EQ(Headers(*reply).at("Cache-Control"), "no-cache");
  }
}

// What the build turned web/ into: the page is there, every file has a type
// a browser will use, and tags tell different contents apart.
TEST(StaticFiles, TheCompiledClientIsComplete) {
  const auto files = remoting::WebFiles();
  const auto index = std::find_if(files.begin(), files.end(), [](const StaticFile& f) { return f.path == "index.html"; });
  ASSERT_NE(index, files.end());
  EXPECT_NE(index->body.find("<html"), std::string_view::npos);
  for (const auto& file : files) {
    SCOPED_TRACE(std::string(file.path));
    EXPECT_NE(remoting::ContentTypeFor(file.path), "application/octet-stream");
    EXPECT_FALSE(file.body.empty());
    EXPECT_EQ(file.etag.front(), '"');
    EXPECT_EQ(file.etag.back(), '"');
    // The policy allows no inline script or style: the page must need none.
    if (file.path.ends_with(".html")) {
      const std::string body(file.body);
      for (const char* inlineThing : {"<style", " style=", " onclick=", " onload=", " onsubmit=", "javascript:"})
        EXPECT_EQ(body.find(inlineThing), std::string::npos) << inlineThing;
      for (std::size_t at = body.find("<script"); at != std::string::npos; at = body.find("<script", at + 1))
        EXPECT_NE(body.substr(at, body.find('>', at) - at).find(" src="), std::string::npos) << "an inline script";
    }
    for (const auto& other : files) {
      if (&other != &file && other.body != file.body) {
        EXPECT_NE(other.etag, file.etag) << other.path;
      }
    }
  }
}

}  // namespace
