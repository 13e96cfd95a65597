// Small text helpers of the installer: failure texts with their cause, and
// lower-case hexadecimal (digests, random names). Pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tulv::components {

// The prefix (ending in "：") followed directly by the cause's own text.
inline std::string with_cause(std::string_view prefix, std::string_view cause) {
    return std::string(prefix) + std::string(cause);
}

inline bool is_lower_hex(std::string_view text) {
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

inline std::string lower_hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

}  // namespace tulv::components
