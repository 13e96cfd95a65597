// The parts of a LAN request read before anything is trusted, on arbitrary
// bytes: the query (what it yields, fully escaped and read again, is the
// same), the bearer token (only from visible ASCII after the exact prefix),
// the Content-Length (digits only, and the number they spell) and the token
// comparison (agrees with plain equality).
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "drops/protocol.h"

namespace {

std::string escape_all(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

void check_query(std::string_view input) {
    const auto query = tulv::drops::parse_query(input);
    std::string written;
    for (const auto& [key, value] : query) {
        if (!written.empty()) written += '&';
        written += escape_all(key) + "=" + escape_all(value);
    }
    if (tulv::drops::parse_query(written) != query) std::abort();
}

void check_bearer(std::string_view input) {
    const auto token = tulv::drops::bearer_token(input);
    bool visible = true;
    for (const char c : input) visible = visible && c >= 0x20 && c <= 0x7e;
    const bool expected = visible && input.starts_with("Bearer ");
    if (token.has_value() != expected) std::abort();
    if (token && "Bearer " + *token != input) std::abort();
    if (tulv::drops::bearer_token(std::nullopt)) std::abort();
}

void check_length(std::string_view input) {
    const auto length = tulv::drops::parse_content_length(input);
    if (!length) return;
    if (input.empty() || input.find_first_not_of("0123456789") != std::string_view::npos) std::abort();
    std::string_view digits = input;
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    if (std::to_string(*length) != digits) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_query(input);
    check_bearer(input);
    check_length(input);
    const auto half = input.substr(0, size / 2);
    const auto rest = input.substr(size / 2);
    if (tulv::drops::constant_time_eq(half, rest) != (half == rest)) std::abort();
    return 0;
}
