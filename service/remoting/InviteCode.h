#pragma once
// /play/invite.svg: the QR code of the address the page was loaded from, for
// the page's Invite button. Pure, like the static files beside it: the
// request's verb, target, Host and If-None-Match in, a reply out.
//
// The page asks for `invite.svg?url=<encodeURIComponent(its own address)>`,
// relative to itself, where its own address is its `location` without the
// query. That is the whole contract between the two.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "HttpCallHandler.h"

namespace remoting {

// The longest page address taken from the query.
inline constexpr std::size_t kMaxInviteAddress = 512;

// The address to show, the first of these that is usable:
//  - the `url` query parameter, when it is an http: or https: URL of at most
//    kMaxInviteAddress bytes, with a host[:port] and no user, query or
//    fragment, whose path ends in "/play/";
//  - "http://<Host header>/play/", when the header is a host[:port];
//  - "http://<localAuthority()>/play/": the address and port this connection
//    reached us on (asked only then).
// Anything else in the query is ignored; nothing unchecked reaches the code.
using LocalAuthority = std::function<std::string()>;
std::string InviteAddress(std::string_view query, std::string_view host, const LocalAuthority& localAuthority);

// GET or HEAD of /play/invite.svg (any query): the SVG, with an ETag of its
// content and the same revalidation as every file of the page; 304 when
// If-None-Match names it. nullopt for any other request.
std::optional<HttpResponseData> InviteReply(std::string_view verb, std::string_view target, std::string_view host,
                                            const LocalAuthority& localAuthority, std::string_view ifNoneMatch);

}  // namespace remoting
