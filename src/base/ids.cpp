#include "base/ids.h"

#include <openssl/rand.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <stdexcept>

#include "base/utf8.h"

namespace tulv {
namespace {

std::array<unsigned char, 16> uuid_v7_bytes() {
    std::array<unsigned char, 16> b{};
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) throw std::runtime_error("random source failed");
    const auto ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    for (int i = 0; i < 6; ++i) b[static_cast<std::size_t>(i)] = static_cast<unsigned char>(ms >> (40 - 8 * i));
    b[6] = static_cast<unsigned char>(0x70 | (b[6] & 0x0F));
    b[8] = static_cast<unsigned char>(0x80 | (b[8] & 0x3F));
    return b;
}

std::string to_hex(const std::array<unsigned char, 16>& bytes, bool hyphens) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) out += '-';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0xF];
    }
    return out;
}

}  // namespace

std::string new_request_id() { return to_hex(uuid_v7_bytes(), true); }

std::string new_uuid_v7_hex() { return to_hex(uuid_v7_bytes(), false); }

bool is_uuid_v7_hex(std::string_view text) {
    if (text.size() != 32) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    const char variant = text[16];
    return text[12] == '7' && (variant == '8' || variant == '9' || variant == 'a' || variant == 'b');
}

Result<> check_display_name(std::string_view name) {
    const auto refuse = [] { return fail(std::string(kDisplayNameError)); };
    if (!utf8::is_valid(name)) return refuse();
    const std::size_t count = utf8::length(name);
    if (count == 0 || count > 40) return refuse();
    if (utf8::trim_white_space(name).size() != name.size()) return refuse();
    for (std::size_t pos = 0; pos < name.size();) {
        const char32_t c = utf8::decode(name, pos);
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return refuse();
    }
    return {};
}

}  // namespace tulv
