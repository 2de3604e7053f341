/*
 * Answers the invite QR request: InviteReply accepts only GET or HEAD of the invite path, splits
 * off the query and asks InviteAddress which address to encode. InviteAddress tries the
 * percent-decoded `url` parameter, then the Host header, then the local authority, each checked by
 * the validators above it before use. The chosen address becomes an SVG through EncodeQr and
 * QrSvg. ContentTag hashes that SVG into an ETag, which decides between a 200 with the body and a
 * body-less 304.
 */
#include "InviteCode.h"

#include <cstdint>

#include <boost/asio/ip/address_v6.hpp>

#include "HttpRequestDecoder.h"
#include "QrCode.h"
#include "StaticFiles.h"

namespace remoting {

namespace {

const std::string_view kInvitePath = "/play/invite.svg";
const std::string_view kPlayPath = "/play/";
// Bounds the whole host[:port] authority, checked before any parsing.
constexpr std::size_t kMaxHost = 255;

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

// A DNS name or an IPv4 address: dot-separated labels of letters, digits,
// '-' and '_' (some LAN names have one), none empty.
bool IsHostName(std::string_view name) {
  if (name.empty()) return false;
  std::size_t label = 0;
  for (const char c : name) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
    } else if (IsAlnum(c) || c == '-' || c == '_') {
      // Counts restart at each dot; a 64th character in one label refuses the name.
      if (++label > 63) return false;
    } else {
      return false;
    }
  }
  // A trailing dot, as in "a.b.", ends on an empty label and is refused.
  return label > 0;
}

bool IsPort(std::string_view digits) {
  // Five digits at most keeps the value under 100000, so the uint32 cannot overflow; the range
  // check then refuses "0" and "70000".
  if (digits.empty() || digits.size() > 5) return false;
  std::uint32_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

// host[:port], the host a name, an IPv4 address or an IPv6 address in
// brackets. No user part: a link that shows one name and goes to another
// has no place in an invitation.
bool IsHostAndPort(std::string_view authority) {
  if (authority.empty() || authority.size() > kMaxHost) return false;
  std::string_view host = authority;
  std::string_view port;
  if (authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    // For "[::1]:8080", close is 4, the address is "::1" and the rest is ":8080".
    const std::string_view address = authority.substr(1, close - 1);
    // A zone ("%eth0") means nothing to another machine.
    if (address.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) return false;
    boost::system::error_code error;
    // Boost's parser decides the address syntax itself; any parse error refuses the authority.
    boost::asio::ip::make_address_v6(std::string(address), error);
    if (error) return false;
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
      if (!IsPort(port)) return false;
    }
    return true;
  }
  // Without brackets the first colon splits host from port, so an unbracketed IPv6 address fails
  // IsPort or IsHostName.
  const std::size_t colon = authority.find(':');
  if (colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (!IsPort(port)) return false;
  }
  return IsHostName(host);
}

// A path of the page as a browser writes it: already percent-encoded, so
// only unreserved characters, sub-delimiters, ':', '@', '/' and complete
// escapes; no query, no fragment.
bool IsPagePath(std::string_view path) {
  // For example "/games/play/" passes; '?' and '#' are not in the allowed set below, so a query or
  // fragment refuses the path.
  if (!path.starts_with('/') || !path.ends_with(kPlayPath)) return false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (IsAlnum(c) || std::string_view("-._~!$&'()*+,;=:@/").find(c) != std::string_view::npos) continue;
    // The bound makes sure both hex digits exist: a "%4" at the end is refused.
    if (c == '%' && i + 2 < path.size() && IsHex(path[i + 1]) && IsHex(path[i + 2])) {
      i += 2;
      continue;
    }
    return false;
  }
  return true;
}

bool IsPageAddress(std::string_view url) {
  // The limit applies to the decoded URL; the caller bounds the raw form at three times this.
  if (url.size() > kMaxInviteAddress) return false;
  std::string_view rest;
  if (StartsWithNoCase(url, "http://"))
    rest = url.substr(7);
  else if (StartsWithNoCase(url, "https://"))
    rest = url.substr(8);
  else
    return false;
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return false;
  return IsHostAndPort(rest.substr(0, slash)) && IsPagePath(rest.substr(slash));
}

// The raw value of the first `name=` parameter of a query.
std::optional<std::string_view> QueryParameter(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // The name is matched exactly and case-sensitively against the raw pair, and the first match
    // wins; "url=" yields an empty value, which IsPageAddress then refuses.
    if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=')
      return pair.substr(name.size() + 1);
  }
  return std::nullopt;
}

std::string ContentTag(std::string_view body) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : body) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  static const char* const kDigits = "0123456789abcdef";
  std::string tag = "\"qr-";
  // Shifts from 60 down to 0 in steps of 4 give 16 hex digits, most significant first.
  for (int shift = 60; shift >= 0; shift -= 4) tag += kDigits[(hash >> shift) & 0xF];
  return tag + "\"";
}

}  // namespace

std::string InviteAddress(std::string_view query, std::string_view host, const LocalAuthority& localAuthority) {
  if (const auto raw = QueryParameter(query, "url")) {
    // Escapes take three bytes: anything longer cannot decode short enough.
    if (raw->size() <= 3 * kMaxInviteAddress) {
      // A failed decode or an invalid page address falls through to the Host header.
      if (const auto url = PercentDecode(*raw); url && IsPageAddress(*url)) return *url;
    }
  }
  // The Host header passes the same host[:port] check as the url authority; the scheme is always
  // http here.
  if (IsHostAndPort(host)) return "http://" + std::string(host) + std::string(kPlayPath);
  std::string local = localAuthority ? localAuthority() : std::string();
  // An empty local authority, as when the local endpoint cannot be read, becomes "localhost".
  if (local.empty()) local = "localhost";
  return "http://" + local + std::string(kPlayPath);
}

std::optional<HttpResponseData> InviteReply(std::string_view verb, std::string_view target, std::string_view host,
                                            const LocalAuthority& localAuthority, std::string_view ifNoneMatch) {
  const std::size_t question = target.find('?');
  // The query is dropped before comparing, so "/play/invite.svg?x=1" matches; with no '?',
  // substr(0, npos) is the whole target.
  if (target.substr(0, question) != kInvitePath || (verb != "GET" && verb != "HEAD")) return std::nullopt;
  const std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);

  const std::string address = InviteAddress(query, host, localAuthority);
  std::string svg = QrSvg(EncodeQr(address), address);
  std::string tag = ContentTag(svg);
  HttpResponseData reply{200, std::string(ContentTypeFor(kInvitePath)), {}, {},
                         {{"ETag", tag}, {"Cache-Control", "no-cache"}}};
  // The SVG is still built to compute its tag; on a match the body stays empty while contentLength
  // announces the size a GET would carry.
  if (EtagMatches(ifNoneMatch, tag)) {
    reply.status = 304;
    reply.contentLength = svg.size();
  } else {
    reply.body = std::move(svg);
  }
  return reply;
}

}  // namespace remoting
