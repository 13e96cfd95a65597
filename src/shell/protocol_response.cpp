#include "shell/protocol_response.h"
#include "base/ascii.h"

#include <algorithm>
#include <charconv>

namespace tulv::shell {
namespace {

// An HTTP token (RFC 9110): what a header name may be.
bool is_token(std::string_view name) {
    if (name.empty()) return false;
    constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
    return std::ranges::all_of(name, [&](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               kExtra.find(c) != std::string_view::npos;
    });
}

bool is_header_value(std::string_view value) {
    return std::ranges::all_of(value, [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 0x20 && u != 0x7f);
    });
}

// Digits only, one optional leading plus, no overflow.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> ProtocolResponse::header(std::string_view name) const {
    for (const auto& h : headers)
        if (ascii::iequals(h.name, name)) return h.value;
    return std::nullopt;
}

void ProtocolResponse::set_header(std::string_view name, std::string value) {
    auto first = std::ranges::find_if(headers, [&](const HeaderPair& h) { return ascii::iequals(h.name, name); });
    if (first == headers.end()) {
        headers.push_back({std::string(name), std::move(value)});
        return;
    }
    first->value = std::move(value);
    auto rest = std::remove_if(first + 1, headers.end(),
                               [&](const HeaderPair& h) { return ascii::iequals(h.name, name); });
    headers.erase(rest, headers.end());
}

bool is_plain_visible_text(std::string_view value) {
    return std::ranges::all_of(value, [](char c) { return c >= 0x20 && c < 0x7f; });
}

ProtocolResponse protocol_response(std::uint16_t status, std::vector<HeaderPair> extra, std::string body) {
    ProtocolResponse answer;
    if (status < 100 || status > 999) return answer;
    for (const auto& h : extra)
        if (!is_token(h.name) || !is_header_value(h.value)) return answer;
    answer.status = status;
    answer.headers.reserve(extra.size() + 2);
    answer.headers.push_back({"Access-Control-Allow-Origin", std::string(kAllowedOrigin)});
    answer.headers.push_back({"Cache-Control", "no-store"});
    for (auto& h : extra) answer.headers.push_back(std::move(h));
    answer.body = std::move(body);
    return answer;
}

ProtocolResponse protocol_text_error(std::uint16_t status, std::string_view text) {
    return protocol_response(status, {{"Content-Type", "text/plain"}}, std::string(text));
}

std::optional<ByteRange> parse_range_header(std::string_view value, std::uint64_t length) {
    if (length == 0) return std::nullopt;
    constexpr std::string_view kPrefix = "bytes=";
    if (!value.starts_with(kPrefix)) return std::nullopt;
    auto rest = value.substr(kPrefix.size());
    if (rest.find(',') != std::string_view::npos) return std::nullopt;
    auto dash = rest.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto left = rest.substr(0, dash);
    auto right = rest.substr(dash + 1);
    ByteRange range;
    if (!left.empty()) {
        auto start = parse_u64(left);
        if (!start) return std::nullopt;
        range.start = *start;
        range.end = length - 1;
        if (!right.empty()) {
            auto end = parse_u64(right);
            if (!end) return std::nullopt;
            range.end = std::min(*end, length - 1);
        }
    } else {
        auto suffix = parse_u64(right);
        if (!suffix || *suffix == 0) return std::nullopt;
        range.start = *suffix > length ? 0 : length - *suffix;
        range.end = length - 1;
    }
    if (range.end < range.start) return std::nullopt;
    return range;
}

ProtocolResponse range_not_satisfiable(std::uint64_t length) {
    return protocol_response(416, {{"Content-Range", "bytes */" + std::to_string(length)}, {"Content-Type", "text/plain"}},
                             {});
}

ProtocolResponse range_response(std::uint16_t status, std::string_view content_type,
                                std::optional<PartialMarker> partial, std::string body) {
    std::vector<HeaderPair> extra{{"Content-Type", std::string(content_type)}, {"Accept-Ranges", "bytes"}};
    if (partial)
        extra.push_back({"Content-Range", "bytes " + std::to_string(partial->start) + "-" + std::to_string(partial->end) +
                                              "/" + std::to_string(partial->total)});
    return protocol_response(status, std::move(extra), std::move(body));
}

ProtocolResponse answer_with_range(std::string_view content_type, const std::optional<std::string>& range,
                                   std::string body) {
    if (!range || !is_plain_visible_text(*range)) return range_response(200, content_type, std::nullopt, std::move(body));
    auto total = body.size();
    auto resolved = parse_range_header(*range, total);
    if (!resolved) return range_not_satisfiable(total);
    auto slice = body.substr(resolved->start, resolved->end - resolved->start + 1);
    return range_response(206, content_type, PartialMarker{resolved->start, resolved->end, total}, std::move(slice));
}

void web_asset_range_hook(const std::optional<std::string>& range, ProtocolResponse& answer) {
    if (answer.status != 200 || answer.body.empty()) return;
    answer.set_header("Accept-Ranges", "bytes");
    if (!range || !is_plain_visible_text(*range)) return;
    auto total = answer.body.size();
    auto resolved = parse_range_header(*range, total);
    if (resolved) {
        answer.body = answer.body.substr(resolved->start, resolved->end - resolved->start + 1);
        answer.set_header("Content-Range", "bytes " + std::to_string(resolved->start) + "-" +
                                               std::to_string(resolved->end) + "/" + std::to_string(total));
        answer.status = 206;
    } else {
        answer.set_header("Content-Range", "bytes */" + std::to_string(total));
        answer.status = 416;
        answer.body.clear();
    }
}

}  // namespace tulv::shell
