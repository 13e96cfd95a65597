#include "log/clean.h"
#include "base/ascii.h"

#include <algorithm>
#include <array>
#include <optional>
#include <boost/url.hpp>
#include <nlohmann/json.hpp>

#include "base/record_json.h"
#include "base/hex.h"
#include "base/utf8.h"

namespace tulv::log {
namespace {

using nlohmann::json;

std::string normalise_key(std::string_view key) {
    std::string out;
    for (char c : key) {
        if (c == '_' || c == '-') continue;
        out += ascii::to_lower(c);
    }
    return out;
}

bool ends_with_word(std::string_view text, std::string_view word) {
    return text.size() >= word.size() && text.substr(text.size() - word.size()) == word;
}

// Percent-encodes what a browser's URL parser would encode itself (non-ASCII
// and characters RFC 3986 forbids), so that such addresses still parse and
// their queries are stripped instead of slipping through as "not a URL".
std::string encode_lenient(std::string_view text) {
    static constexpr std::string_view kAllowed =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#[]@!$&'()*+,;=%";
    std::string out;
    for (char ch : text) {
        if (kAllowed.find(ch) != std::string_view::npos) {
            out += ch;
        } else {
            out += '%';
            hex::append(out, static_cast<unsigned char>(ch), hex::Case::upper);
        }
    }
    return out;
}

// The address without user name, password, query and fragment, or nothing
// when the core is not an absolute http or https address.
std::optional<std::string> strip_web_address(std::string_view core) {
    const auto colon = core.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view scheme = core.substr(0, colon);
    if (!ascii::iequals(scheme, "http") && !ascii::iequals(scheme, "https")) return std::nullopt;
    const std::string encoded = encode_lenient(core);
    auto parsed = boost::urls::parse_uri(encoded);
    if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) return std::nullopt;
    boost::urls::url url(*parsed);
    url.remove_userinfo();
    url.remove_query();
    url.remove_fragment();
    url.normalize_scheme();
    url.set_encoded_host(ascii::to_lower(url.encoded_host()));
    const bool https = url.scheme() == "https";
    if (url.has_port() && (url.port().empty() || url.port() == (https ? "443" : "80"))) url.remove_port();
    if (url.encoded_path().empty()) {
        url.set_path_absolute(true);  // (set_encoded_path("/") yields "/./" here)
    } else {
        url.normalize_path();
    }
    return std::string(url.buffer());
}

// The loopback media server's token: the first path segment of its
// addresses, 32 hex digits.
constexpr std::size_t kMediaTokenLength = 32;

bool is_loopback_host(std::string_view host) {
    if (ascii::iequals(host, "localhost") || host == "[::1]") return true;
    if (!host.starts_with("127.") || host.size() > 15) return false;
    return host.find_first_not_of("0123456789.") == std::string_view::npos;
}

// True when `before` ends with a loopback address's authority ("//", the
// host, perhaps a port): what follows it is the media server's path.
bool ends_with_loopback_authority(std::string_view before) {
    const auto slashes = before.rfind("//");
    if (slashes == std::string_view::npos) return false;
    auto authority = before.substr(slashes + 2);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (const auto colon = authority.rfind(':'); colon != std::string_view::npos && !authority.ends_with(']') &&
                                                 authority.find_first_not_of("0123456789", colon + 1) == std::string_view::npos)
        authority = authority.substr(0, colon);
    return is_loopback_host(authority);
}

// Whether the segment at `pos` (after a slash) is a media token: 32 hex
// digits that end the path segment, behind a loopback address, or in front of
// the server's own "/stream" or "/asset/" in a path logged without an address.
bool media_token_at(std::string_view text, std::size_t pos) {
    if (text.size() - pos < kMediaTokenLength) return false;
    const auto segment = text.substr(pos, kMediaTokenLength);
    if (!std::ranges::all_of(segment, [](char c) { return ascii::hex_value(c) >= 0; })) return false;
    const auto after = text.substr(pos + kMediaTokenLength);
    if (!after.empty() && after.find_first_of("/?#") != 0) return false;
    const auto before = text.substr(0, pos - 1);
    if (before.find("//") != std::string_view::npos) return ends_with_loopback_authority(before);
    return after.starts_with("/stream") || after.starts_with("/asset/");
}

// Every media token in the text replaced by the hidden mark: a logged media
// address must not let a reader of the log fetch the player's media.
void hide_media_tokens(std::string& text) {
    for (auto slash = text.find('/'); slash != std::string::npos; slash = text.find('/', slash + 1)) {
        if (media_token_at(text, slash + 1)) text.replace(slash + 1, kMediaTokenLength, kHidden);
    }
}

// Only a text whose first character after a byte order mark and JSON white
// space is a bracket can hold an array or an object (what the parser accepts);
// the rest need no parse attempt.
bool may_hold_structure(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const auto at = text.find_first_not_of(" \t\n\r");
    return at != std::string_view::npos && (text[at] == '[' || text[at] == '{');
}

void append_clean_piece(std::string& out, std::string_view core, std::string_view tail, bool& hide_next);

// The length of the white-space character at `pos`, or 0. ASCII, the bulk of
// most texts, is answered without decoding.
std::size_t white_space_at(std::string_view text, std::size_t pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) return (byte >= 0x09 && byte <= 0x0D) || byte == 0x20 ? 1 : 0;
    std::size_t next = pos;
    return utf8::is_white_space(utf8::decode(text, next)) ? next - pos : 0;
}

std::size_t next_character(std::string_view text, std::size_t pos) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) return pos + 1;
    utf8::decode(text, pos);
    return pos;
}

json clean_string(std::string text, int level) {
    // A string that holds a JSON array or object is cleaned as that structure.
    if (may_hold_structure(text)) {
        // Deeper than the reader allows, it stays text (cut to its length).
        auto embedded = record::read_json<nlohmann::json>(text, record::RepeatedKeys::later_wins);
        if (embedded && embedded->is_structured())
            return clean_log_value(std::move(*embedded), level + 1);
    }
    // Pieces are runs of other characters, each with the one white-space
    // character that ends it.
    const std::string_view view(text);
    std::string out;
    out.reserve(text.size());
    bool hide_next = false;
    std::size_t start = 0;
    for (std::size_t pos = 0; pos < view.size();) {
        if (const std::size_t space = white_space_at(view, pos)) {
            append_clean_piece(out, view.substr(start, pos - start), view.substr(pos, space), hide_next);
            pos += space;
            start = pos;
        } else {
            pos = next_character(view, pos);
        }
    }
    if (start < view.size()) append_clean_piece(out, view.substr(start), {}, hide_next);
    if (out.size() > kMaxChars && utf8::length(out) > kMaxChars) {
        std::string cut(utf8::take_scalars(out, kMaxChars));
        cut += kTextCut;
        return cut;
    }
    return out;
}

// Cleans the value where it stands: no copy of the members that stay.
void clean_in_place(json& value, int level) {
    if (level > kMaxLevel) {
        value = std::string(kNestingCut);
    } else if (value.is_string()) {
        value = clean_string(std::move(value.get_ref<std::string&>()), level);
    } else if (value.is_structured()) {
        if (value.size() > kMaxItems) value.erase(std::next(value.begin(), kMaxItems), value.end());
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (value.is_object() && is_secret_key(it.key())) {
                *it = std::string(kHidden);
            } else {
                clean_in_place(*it, level + 1);
            }
        }
    }
}

}  // namespace

bool is_secret_key(std::string_view key) {
    static constexpr std::array<std::string_view, 9> kSecretKeys = {
        "apikey", "authorization", "password", "token", "accesstoken", "refreshtoken", "secret", "cookie", "setcookie"};
    const std::string k = normalise_key(key);
    for (const auto s : kSecretKeys)
        if (k == s) return true;
    if (ends_with_word(k, "apikey") || k.find("base64") != std::string::npos || k.find("jpeg") != std::string::npos)
        return true;
    // Values under names such as sessionToken, clientSecret or dbPassword are
    // secrets too; plural names (refresh_tokens) only count such things.
    return ends_with_word(k, "token") || ends_with_word(k, "secret") || ends_with_word(k, "password") ||
           ends_with_word(k, "passphrase");
}

std::string clean_log_piece(std::string_view piece, bool& hide_next) {
    std::string_view core = piece;
    std::string_view tail;
    // A piece ends with at most one white-space character.
    for (std::size_t pos = 0; pos < piece.size();) {
        const std::size_t at = pos;
        if (utf8::is_white_space(utf8::decode(piece, pos)) && pos == piece.size()) {
            core = piece.substr(0, at);
            tail = piece.substr(at);
        }
    }
    std::string out;
    append_clean_piece(out, core, tail, hide_next);
    return out;
}

namespace {

void append_clean_piece(std::string& out, std::string_view core, std::string_view tail, bool& hide_next) {
    if (hide_next) {
        hide_next = false;
        out += kHidden;
    } else {
        if (ascii::iequals(core, "bearer") || ascii::iequals(core, "key")) hide_next = true;
        if (core.starts_with("data:")) {
            out += kImageOmitted;
        } else if (core.find('/') == std::string_view::npos) {
            out += core;
        } else {
            auto stripped = strip_web_address(core);
            std::string piece = stripped ? std::move(*stripped) : std::string(core);
            hide_media_tokens(piece);
            out += piece;
        }
    }
    out += tail;
}

}  // namespace

json clean_log_value(json value, int level) {
    clean_in_place(value, level);
    return value;
}

}  // namespace tulv::log
