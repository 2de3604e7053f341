#pragma once
// The headers that tell a browser how little it may do with our replies:
// the page and the status page may load only their own files, run no inline
// script and be framed by no one; no reply is to be sniffed as another type.

#include <string>
#include <utility>
#include <vector>

namespace remoting {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Only what the page uses: its own scripts, styles, icon and REST calls.
inline constexpr const char* kPagePolicy =
    "default-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

inline void AddNoSniff(HeaderList& headers) { headers.emplace_back("X-Content-Type-Options", "nosniff"); }

inline void AddPageHeaders(HeaderList& headers) {
  headers.emplace_back("Content-Security-Policy", kPagePolicy);
  AddNoSniff(headers);
  headers.emplace_back("Referrer-Policy", "no-referrer");
}

}  // namespace remoting
