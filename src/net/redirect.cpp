#include "net/redirect.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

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

}  // namespace tulv::net
