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

}  // namespace tulv::components
