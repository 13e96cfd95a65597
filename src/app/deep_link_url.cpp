#include "app/deep_link_url.h"

#include <boost/url.hpp>

#include "base/ascii.h"

namespace tulv::app {

std::optional<std::string> connect_session_uri(std::string_view url, std::string_view own_scheme) {
    auto parsed = boost::urls::parse_absolute_uri(url);
    if (!parsed) parsed = boost::urls::parse_uri(url);
    if (!parsed) return std::nullopt;
    if (ascii::to_lower(parsed->scheme()) != own_scheme || !parsed->has_authority() || parsed->encoded_host() != "connect") return std::nullopt;
    // Boost.URL 1.81 walks past the end of an empty query that a fragment
    // follows ("?#") until the stack runs out; an empty query has no pairs.
    if (parsed->encoded_query().empty()) return std::nullopt;
    for (const auto param : parsed->params()) {
        if (param.key == "session_uri") return param.has_value ? std::string(param.value) : std::string();
    }
    return std::nullopt;
}

bool all_absolute_urls(const std::vector<std::string>& urls) {
    for (const auto& url : urls)
        if (!boost::urls::parse_uri(url)) return false;
    return true;
}

}  // namespace tulv::app
