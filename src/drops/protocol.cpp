#include "drops/protocol.h"

#include <boost/throw_exception.hpp>
#include <openssl/rand.h>

#include <boost/url/encoding_opts.hpp>
#include <boost/url/pct_string_view.hpp>
#include <charconv>
#include <set>
#include <stdexcept>

#include "base/ascii.h"
#include "base/json.h"
#include "base/hex.h"
#include "base/record_json.h"
#include "base/utf8.h"

namespace tulv::drops {
namespace {

// Form decoding ("+" is a space); none for a "%" without two hex digits.
std::optional<std::string> form_decode(std::string_view text) {
    const auto escaped = boost::urls::make_pct_string_view(text);
    if (!escaped) return std::nullopt;
    return escaped->decode(boost::urls::encoding_opts(true));
}

}  // namespace

bool valid_id(std::string_view id) { return !id.empty() && id.size() <= 64 && ascii::only_alnum_or(id, "-_"); }

bool valid_file_name(std::string_view name) {
    if (name.empty() || name.size() > 255 || name == "." || name == ".." || !utf8::is_valid(name)) return false;
    std::size_t pos = 0;
    while (pos < name.size()) {
        const char32_t c = utf8::decode(name, pos);
        if (c <= 0x1f || (c >= 0x7f && c <= 0x9f) || c == U'/' || c == U'\\') return false;
    }
    return true;
}

std::optional<Offer> parse_offer(std::string_view body) {
    auto offer = record::read_json<Offer>(body);
    if (!offer) return std::nullopt;
    return std::move(*offer);
}

bool check_offer(const Offer& offer) {
    if (offer.files.empty() || offer.files.size() > kMaxOfferedFiles) return false;
    if (offer.source.size() > kMaxSourceBytes) return false;
    std::set<std::string_view> seen;
    for (const auto& file : offer.files) {
        if (file.id.empty() || file.id.size() > kMaxFileIdBytes) return false;
        if (!seen.insert(file.id).second) return false;
        if (!valid_file_name(file.name)) return false;
    }
    return true;
}

std::map<std::string, std::string> parse_query(std::string_view query) {
    std::map<std::string, std::string> out;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (pair.empty()) continue;
        const auto eq = pair.find('=');
        auto key = form_decode(pair.substr(0, eq));
        auto value = form_decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
        if (!key || !value) continue;
        out[std::move(*key)] = std::move(*value);
    }
    return out;
}

std::optional<std::string> bearer_token(std::optional<std::string_view> authorization) {
    constexpr std::string_view kPrefix = "Bearer ";
    if (!authorization) return std::nullopt;
    for (const char c : *authorization) {
        if (c < 0x20 || c > 0x7e) return std::nullopt;
    }
    if (!authorization->starts_with(kPrefix)) return std::nullopt;
    return std::string(authorization->substr(kPrefix.size()));
}

bool constant_time_eq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string random_hex_id() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) boost::throw_with_location(std::runtime_error("no random bytes"));
    return hex::lower(bytes, sizeof bytes);
}

std::optional<std::uint64_t> parse_content_length(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<Accepted> parse_accepted(std::string_view body) {
    auto accepted = record::read_json<Accepted>(body);
    if (!accepted) return std::nullopt;
    return std::move(*accepted);
}

std::optional<std::string> parse_info(std::string_view body) {
    auto info = record::read_json<PeerInfo>(body);
    if (!info) return std::nullopt;
    return std::move(info->id);
}

Result<std::vector<UploadItem>> build_upload_plan(const std::vector<SendFile>& files, const Accepted& accepted) {
    std::vector<UploadItem> plan;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto id = std::to_string(i);
        const auto token = accepted.files.find(id);
        if (token == accepted.files.end()) return fail(std::string(kProtocolError));
        plan.push_back({token->second, id, files[i].path, files[i].size});
    }
    return plan;
}

std::string offer_body(const std::vector<SendFile>& files, std::string_view source,
                       std::optional<std::string> delivery) {
    Offer offer{std::string(source), {}, std::move(delivery)};
    for (std::size_t i = 0; i < files.size(); ++i)
        offer.files.push_back({std::to_string(i), files[i].name, files[i].size});
    return record::write_json(offer);
}

std::string prepare_refusal(unsigned status, const std::optional<std::string>& body) {
    if (status == 401) return "rejected";
    if ((status == 423 || status == 403) && body) {
        const auto refusal = record::read_json<Refusal>(*body);
        if (refusal && refusal->reason == "downloads_waiting") return "peer_waiting";
        if (refusal && refusal->reason == "downloads_denied") return "peer_denied";
    }
    return "prepare_http_" + std::to_string(status);
}

}  // namespace tulv::drops
