#include "shell/web_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <vector>

#include "shell/percent_decode.h"

namespace tulv::shell::web_assets {
namespace {

const AssetEntry* find_exact(const AssetTable& table, std::string_view key) {
    auto it = std::ranges::lower_bound(table.entries, key, {}, &AssetEntry::key);
    if (it == table.entries.end() || it->key != key) return nullptr;
    return &*it;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    return std::ranges::equal(text.substr(text.size() - suffix.size()), suffix,
                              [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

}  // namespace

std::string normalise_request_path(std::string_view path) {
    if (path.ends_with('/')) path.remove_suffix(1);
    auto out = shell::percent_decode_lenient(path);
    if (out.empty()) return std::string(kEntryPage);
    return out;
}

const AssetEntry* find_asset(const AssetTable& table, std::string_view path) {
    if (auto* hit = find_exact(table, path)) return hit;
    if (path.starts_with("/assets/")) return nullptr;
    std::string candidate(path);
    if (auto* hit = find_exact(table, candidate + ".html")) return hit;
    if (auto* hit = find_exact(table, candidate + std::string(kEntryPage))) return hit;
    return find_exact(table, kEntryPage);
}

Result<std::string> decompress(std::span<const unsigned char> brotli) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!state) return fail("内嵌资源解压失败。");
    std::string out;
    std::size_t available_in = brotli.size();
    const std::uint8_t* next_in = brotli.data();
    std::vector<std::uint8_t> chunk(64 * 1024);
    for (;;) {
        std::size_t available_out = chunk.size();
        std::uint8_t* next_out = chunk.data();
        auto status = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out,
                                                    nullptr);
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
        if (status == BROTLI_DECODER_RESULT_SUCCESS) {
            if (available_in != 0) return fail("内嵌资源解压失败。");
            return out;
        }
        if (status == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        return fail("内嵌资源解压失败。");
    }
}

std::string_view content_type(std::string_view key, std::string_view bytes) {
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";
    if (bytes.starts_with("ID3") ||
        (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xff &&
         (static_cast<unsigned char>(bytes[1]) & 0xe0) == 0xe0))
        return "audio/mpeg";
    if (bytes.size() >= 8 && bytes.substr(4, 4) == "ftyp") return "video/mp4";
    if (bytes.starts_with(std::string_view("\x00\x01\x00\x00", 4)) || bytes.starts_with("true"))
        return "application/font-sfnt";
    if (ends_with_ignoring_case(key, ".html")) return "text/html";
    if (ends_with_ignoring_case(key, ".js") || ends_with_ignoring_case(key, ".mjs")) return "text/javascript";
    if (ends_with_ignoring_case(key, ".css")) return "text/css";
    if (ends_with_ignoring_case(key, ".svg")) return "image/svg+xml";
    if (ends_with_ignoring_case(key, ".json")) return "application/json";
    return "application/octet-stream";
}

std::string policy_with_script_hashes(std::string_view policy, std::span<const std::string_view> hashes) {
    std::vector<std::string> directives;
    std::size_t pos = 0;
    while (pos <= policy.size()) {
        auto semi = policy.find(';', pos);
        auto part = policy.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos);
        std::istringstream words{std::string(part)};
        std::vector<std::string> tokens;
        for (std::string w; words >> w;) tokens.push_back(w);
        if (!tokens.empty()) {
            if (tokens.front() == "script-src") {
                if (std::ranges::find(tokens, "'self'") == tokens.end()) tokens.insert(tokens.begin() + 1, "'self'");
                for (auto h : hashes) tokens.emplace_back(h);
            }
            std::string joined;
            for (const auto& t : tokens) joined += (joined.empty() ? "" : " ") + t;
            directives.push_back(std::move(joined));
        }
        if (semi == std::string_view::npos) break;
        pos = semi + 1;
    }
    std::string out;
    for (const auto& d : directives) out += (out.empty() ? "" : "; ") + d;
    return out;
}

shell::ProtocolResponse serve(const AssetTable& table, std::string_view path, std::string_view policy_header,
                              const std::optional<std::string>& range) {
    if (auto query = path.find_first_of("?#"); query != std::string_view::npos) path = path.substr(0, query);
    auto key = normalise_request_path(path);
    const AssetEntry* entry = find_asset(table, key);
    if (!entry) return shell::protocol_text_error(404, "找不到该资源。");
    auto bytes = decompress(entry->brotli);
    if (!bytes) return shell::protocol_text_error(500, bytes.error());
    auto type = content_type(entry->key, *bytes);
    std::vector<shell::HeaderPair> extra{{"Content-Type", std::string(type)}};
    if (ends_with_ignoring_case(entry->key, ".html"))
        extra.push_back({"Content-Security-Policy", std::string(policy_header)});
    auto answer = shell::protocol_response(200, std::move(extra), std::move(*bytes));
    shell::web_asset_range_hook(range, answer);
    return answer;
}

}  // namespace tulv::shell::web_assets
