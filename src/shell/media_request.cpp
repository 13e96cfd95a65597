#include "shell/media_request.h"

#include <openssl/crypto.h>

#include <boost/beast/core/buffers_prefix.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <limits>

#include "shell/percent_decode.h"

namespace tulv::shell {
namespace {

namespace bhttp = boost::beast::http;

bool is_header_text(std::string_view value) {
    return std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= 0x20 && c < 0x7f); });
}

// The target without its query and fragment.
std::string_view target_path(std::string_view target) {
    if (auto q = target.find_first_of("?#"); q != std::string_view::npos) target = target.substr(0, q);
    return target;
}

}  // namespace

Result<MediaRequestHead> parse_media_head(std::string_view bytes) {
    if (bytes.size() > kMediaHeadLimit) return fail("媒体请求头过长。");
    bhttp::request_parser<bhttp::empty_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(kMediaHeadLimit));
    // The body's length is judged below, with the server's own text.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    boost::system::error_code ec;
    parser.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
    if (ec && ec != bhttp::error::need_more) return fail("媒体请求无法解析：" + ec.message());
    if (!parser.is_header_done()) return fail(std::string("媒体请求头不完整。"));
    if (parser.chunked()) return fail(std::string("媒体请求不能带分块正文。"));
    const auto length = parser.content_length().value_or(0);
    if (length > kMediaBodyLimit) return fail(std::string("媒体请求正文过长。"));
    const auto& request = parser.get();
    MediaRequestHead head;
    head.method = std::string(request.method_string());
    head.target = std::string(request.target());
    head.host = std::string(request[bhttp::field::host]);
    if (auto it = request.find(bhttp::field::range); it != request.end() && is_header_text(it->value()))
        head.range = std::string(it->value());
    head.body_bytes = length;
    head.keep_alive = request.keep_alive();
    return head;
}

bool has_media_token(std::string_view target, std::string_view token) {
    target = target_path(target);
    if (!target.starts_with('/') || token.empty()) return false;
    target.remove_prefix(1);
    const auto given = target.substr(0, target.find('/'));
    return given.size() == token.size() && CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

MediaTarget resolve_media_target(const MediaRequestHead& head, std::string_view host, std::string_view token) {
    // The token first: a request without it learns nothing else of the server.
    if (!has_media_token(head.target, token)) return MediaRefusal{403, kMediaDenied};
    if (head.host != host) return MediaRefusal{403, kMediaDenied};
    const auto path = target_path(head.target).substr(1 + token.size());
    if (path.empty()) return MediaRefusal{404, "找不到该资源。"};
    constexpr std::string_view kStream = "/stream";
    if (path == kStream || path.starts_with("/stream/")) {
        std::string rest(path.substr(kStream.size()));
        if (rest.empty()) rest = "/";
        return MediaStreamTarget{std::move(rest)};
    }
    constexpr std::string_view kAsset = "/asset/";
    if (path.starts_with(kAsset)) {
        if (head.method != "GET" && head.method != "HEAD") return MediaRefusal{405, "仅支持读取。"};
        auto decoded = percent_decode(path.substr(kAsset.size()));
        if (!decoded) return MediaRefusal{400, "地址无效。"};
        return MediaAssetTarget{std::move(*decoded)};
    }
    return MediaRefusal{404, "找不到该资源。"};
}

}  // namespace tulv::shell
