#include "net/request_signature.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <boost/url/parse.hpp>
#include <chrono>

#include "base/hex.h"
#include "net/http_client.h"

namespace tulv::net::request_signature {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// The key comes from the build setting (checked there to be 64 hex digits).
const std::array<unsigned char, 32>& signing_key() {
    static const std::array<unsigned char, 32> key = [] {
        constexpr std::string_view hex = TULV_SIGNING_KEY_HEX;
        static_assert(hex.size() == 64, "the signing key is 64 hex digits");
        std::array<unsigned char, 32> bytes{};
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(hex_value(hex[2 * i]) * 16 + hex_value(hex[2 * i + 1]));
        return bytes;
    }();
    return key;
}

}  // namespace

// The version comes from the build setting, as the key does.
std::string client_id_text() { return "desktop/" + std::string(TULV_VERSION); }

std::int64_t unix_seconds_now() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    return seconds < 0 ? 0 : seconds;
}

std::string text_to_sign(std::string_view method, std::string_view url, std::string_view time, std::string_view token) {
    std::string path = "/";
    std::string query;
    if (auto parsed = boost::urls::parse_uri_reference(url)) {
        if (!parsed->encoded_path().empty()) path = std::string(parsed->encoded_path());
        if (parsed->has_query()) query = std::string(parsed->encoded_query());
    }
    std::string text;
    text.reserve(method.size() + path.size() + query.size() + time.size() + token.size() + 4);
    text.append(method).append("\n").append(path).append("\n").append(query).append("\n");
    text.append(time).append("\n").append(token);
    return text;
}

std::string signature_hex(std::string_view text) {
    const auto& key = signing_key();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), digest, &length);
    return hex::lower(digest, length);
}

void sign_request(net::Request& request, std::int64_t offset_seconds) {
    const std::string* authorization = net::find_header(request.headers, "authorization");
    if (!authorization || !net::is_visible_ascii(*authorization)) return;
    constexpr std::string_view kBearer = "Bearer ";
    if (!std::string_view(*authorization).starts_with(kBearer)) return;
    const std::string token = authorization->substr(kBearer.size());
    // Any offset is taken as it comes; the sum wraps rather than overflow.
    const auto signing_time = static_cast<std::int64_t>(static_cast<std::uint64_t>(unix_seconds_now()) +
                                                        static_cast<std::uint64_t>(offset_seconds));
    const std::string time = std::to_string(signing_time);
    const std::string sign = signature_hex(text_to_sign(net::method_text(request.method), request.url, time, token));
    net::set_header(request.headers, "x-tulv-client", client_id_text());
    net::set_header(request.headers, "x-tulv-time", time);
    net::set_header(request.headers, "x-tulv-sign", sign);
}

}  // namespace tulv::net::request_signature
