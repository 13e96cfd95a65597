// The media server's request reading on arbitrary bytes, framed as its
// connections frame them (the head up to its first empty line): the head
// parser, the token check, the Host, the path after the token and the Range
// a route acts on. Nothing may crash, and only a request with the token and
// the server's own Host reaches a route or a file, with a path a route or the
// asset scope can take.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "shell/media_request.h"
#include "shell/protocol_response.h"

namespace {

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kHost = "127.0.0.1:4000";

bool header_text(std::string_view value) {
    return std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= 0x20 && c < 0x7f); });
}

void check(std::string_view bytes) {
    using namespace tulv::shell;
    const auto head = parse_media_head(bytes);
    if (!head) {
        if (head.error().empty()) std::abort();
        return;
    }
    if (bytes.size() > kMediaHeadLimit || head->body_bytes > kMediaBodyLimit) std::abort();
    if (head->range) {
        if (!header_text(*head->range)) std::abort();
        for (std::uint64_t length : {0, 1, 10, 1 << 20}) {
            const auto range = parse_range_header(*head->range, length);
            if (range && (range->start > range->end || range->end >= length)) std::abort();
        }
    }
    const auto target = resolve_media_target(*head, kHost, kToken);
    if (std::holds_alternative<MediaRefusal>(target)) return;
    // Past the refusals: the token was there and the Host was ours.
    if (!has_media_token(head->target, kToken) || head->host != kHost) std::abort();
    if (const auto* stream = std::get_if<MediaStreamTarget>(&target)) {
        if (!stream->path.starts_with('/') || stream->path.find_first_of("?#") != std::string::npos) std::abort();
    } else {
        const auto& asset = std::get<MediaAssetTarget>(target).path;
        if (asset.find('\0') != std::string::npos || (head->method != "GET" && head->method != "HEAD")) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The server parses what came up to the head's end; the whole input
    // checks the parser beyond it too.
    if (const auto end = input.find("\r\n\r\n"); end != std::string_view::npos) check(input.substr(0, end + 4));
    check(input);
    return 0;
}
