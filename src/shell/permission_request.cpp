#include "shell/permission_request.h"

#include <boost/url/parse.hpp>

#include <optional>
#include <tuple>

#include "shell/config.h"
#include "base/ascii.h"

namespace tulv::shell {
namespace {

using Parts = std::tuple<std::string, std::string, std::optional<std::uint16_t>>;

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

std::optional<Parts> origin_parts(std::string_view text) {
    auto url = boost::urls::parse_uri(text);
    if (!url || !url->has_authority() || url->encoded_host().empty()) return std::nullopt;
    std::string scheme = ascii::to_lower(url->scheme());
    std::string host = ascii::to_lower(url->encoded_host());
    std::optional<std::uint16_t> port = default_port(scheme);
    // "host:" names the default port; a port beyond 65535 reads 0 and so
    // matches no origin of ours.
    if (url->has_port() && !url->port().empty()) port = url->port_number();
    return Parts{std::move(scheme), std::move(host), port};
}

}  // namespace

bool same_origin(std::string_view url, std::string_view origin) {
    const auto a = origin_parts(url);
    const auto b = origin_parts(origin);
    return a && b && *a == *b;
}

bool allow_permission_request(const PermissionAsk& ask, bool microphone_allowed) {
    if (ask.kind == PermissionAskKind::other) return false;
    return microphone_allowed && same_origin(ask.page_uri, shell::config::kAppOrigin);
}

}  // namespace tulv::shell
