#include "drops/protocol.h"

#include <openssl/rand.h>

#include <boost/url/encoding_opts.hpp>
#include <boost/url/pct_string_view.hpp>
#include <charconv>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "base/ascii.h"
#include "base/json.h"
#include "base/hex.h"
#include "base/utf8.h"

namespace tulv::drops {
namespace {

// Form decoding ("+" is a space); none for a "%" without two hex digits.
std::optional<std::string> form_decode(std::string_view text) {
    const auto escaped = boost::urls::make_pct_string_view(text);
    if (!escaped) return std::nullopt;
    return escaped->decode(boost::urls::encoding_opts(true));
}

std::optional<std::string> string_member(const nlohmann::json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<Offered> read_offered(const nlohmann::json& entry) {
    if (!entry.is_object()) return std::nullopt;
    auto id = string_member(entry, "id");
    auto name = string_member(entry, "name");
    const auto size = entry.find("size");
    if (!id || !name || size == entry.end() || !size->is_number_unsigned()) return std::nullopt;
    return Offered{std::move(*id), std::move(*name), size->get<std::uint64_t>()};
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
    auto value = json_io::parse_strict(body);
    if (!value || !value->is_object()) return std::nullopt;
    Offer offer;
    auto source = string_member(*value, "source");
    const auto files = value->find("files");
    if (!source || files == value->end() || !files->is_array()) return std::nullopt;
    offer.source = std::move(*source);
    for (const auto& entry : *files) {
        auto offered = read_offered(entry);
        if (!offered) return std::nullopt;
        offer.files.push_back(std::move(*offered));
    }
    if (const auto delivery = value->find("delivery"); delivery != value->end() && !delivery->is_null()) {
        if (!delivery->is_string()) return std::nullopt;
        offer.delivery = delivery->get<std::string>();
    }
    return offer;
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
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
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
    const auto value = json_io::parse_strict(body);
    if (!value || !value->is_object()) return std::nullopt;
    const auto session = value->find("sessionId");
    const auto files = value->find("files");
    if (session == value->end() || !session->is_string() || files == value->end() || !files->is_object())
        return std::nullopt;
    Accepted accepted;
    accepted.session_id = session->get<std::string>();
    for (const auto& [id, token] : files->items()) {
        if (!token.is_string()) return std::nullopt;
        accepted.files.emplace(id, token.get<std::string>());
    }
    return accepted;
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

std::string offer_body(const std::vector<SendFile>& files, std::string_view source) {
    auto list = nlohmann::json::array();
    for (std::size_t i = 0; i < files.size(); ++i)
        list.push_back({{"id", std::to_string(i)}, {"name", files[i].name}, {"size", files[i].size}});
    return nlohmann::json{{"files", std::move(list)}, {"source", source}}.dump();
}

std::string prepare_refusal(unsigned status, const std::optional<std::string>& body) {
    if (status == 401) return "rejected";
    if ((status == 423 || status == 403) && body) {
        const auto value = nlohmann::json::parse(*body, nullptr, false);
        if (value.is_object()) {
            const auto reason = value.find("reason");
            if (reason != value.end() && reason->is_string()) {
                if (*reason == "downloads_waiting") return "peer_waiting";
                if (*reason == "downloads_denied") return "peer_denied";
            }
        }
    }
    return "prepare_http_" + std::to_string(status);
}

}  // namespace tulv::drops
