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

}  // namespace tulv::components
