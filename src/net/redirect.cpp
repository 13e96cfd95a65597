#include "net/redirect.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "net/routes.h"

namespace tulv::net {

std::optional<std::string> redirect_target(std::string_view from, std::string_view location) {
    const auto base = boost::urls::parse_uri(from);
    const auto reference = boost::urls::parse_uri_reference(location);
    if (!base || !reference) return std::nullopt;
    boost::urls::url target;
    if (!boost::urls::resolve(*base, *reference, target)) return std::nullopt;
    target.remove_fragment();
    return std::string(target.buffer());
}

bool is_allowed_asset_url(std::string_view url) {
    const auto parsed = boost::urls::parse_uri(url);
    if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) return false;
    if (url.starts_with("https://")) return true;
    return url.starts_with("http://") && routes::is_loopback_url(url);
}

}  // namespace tulv::net
