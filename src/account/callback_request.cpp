#include "account/callback_request.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <vector>

#include "base/utf8.h"

namespace tulv::account::oauth_callback {
namespace {

// Invalid sequences become U+FFFD, as the form decoding of a query does.
std::string lossy_utf8(std::string_view bytes) {
    if (utf8::is_valid(bytes)) return std::string(bytes);
    std::string out;
    for (std::size_t pos = 0; pos < bytes.size();) utf8::append(out, utf8::decode(bytes, pos));
    return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && is_blank(line[at])) ++at;
        const auto start = at;
        while (at < line.size() && !is_blank(line[at])) ++at;
        if (at > start) out.push_back(line.substr(start, at - start));
    }
    return out;
}

}  // namespace

std::optional<CallbackRequest> read_callback_request(std::string_view head) {
    if (!utf8::is_valid(head)) return std::nullopt;
    const auto end = head.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    auto line = head.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto parts = words(line);
    if (parts.size() < 2 || parts[0] != "GET") return std::nullopt;
    const std::string address = "http://127.0.0.1" + std::string(parts[1]);
    auto url = boost::urls::parse_uri(address);
    if (!url || url->encoded_path() != kCallbackPath) return std::nullopt;
    CallbackRequest request;
    // Boost.URL 1.81 walks past the end of an empty query that a fragment
    // follows ("?#") until the stack runs out; an empty query has no pairs.
    if (url->encoded_query().empty()) return request;
    // Form decoding: "+" is a space; a repeated key is overwritten by its
    // later occurrence.
    for (const auto& param : url->params(boost::urls::encoding_opts(true))) {
        auto value = lossy_utf8(param.value);
        if (param.key == "code") request.callback.code = std::move(value);
        else if (param.key == "token") request.callback.token = std::move(value);
        else if (param.key == "error") request.callback.error = std::move(value);
        else if (param.key == "state") request.state = std::move(value);
    }
    return request;
}

}  // namespace tulv::account::oauth_callback
