// Following a redirect by hand: where a `Location` answer leads from the
// address that gave it. Clients that check every hop against an address
// rule (asset and friend-file downloads) turn the client's own following
// off and resolve each hop here. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tulv::net {

// `location` resolved against `from`, fragment dropped; none when either
// does not parse or the reference does not resolve.
std::optional<std::string> redirect_target(std::string_view from, std::string_view location);

// The address rule of media and component downloads, checked on every hop:
// an https URL, or an http one whose host is a loopback address.
bool is_allowed_asset_url(std::string_view url);

}  // namespace tulv::net
