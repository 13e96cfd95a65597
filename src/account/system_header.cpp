#include "account/system_header.h"

#include <sys/utsname.h>

namespace tulv::account {

std::optional<std::string> system_header_value(std::optional<std::string_view> kernel_release) {
    if (!kernel_release || kernel_release->empty()) return std::nullopt;
    std::string raw = "Linux ";
    for (const char c : *kernel_release)
        if (c != '(' && c != ')') raw += c;
    raw += "; ";
    // Dropping every byte outside printable ASCII drops whole non-ASCII
    // characters, so the cut below never splits one.
    std::string value;
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) value += c;
    }
    if (value.size() > 128) value.resize(128);
    return value;
}

std::optional<std::string> kernel_release() {
    struct utsname names {};
    if (::uname(&names) != 0) return std::nullopt;
    return std::string(names.release);
}

}  // namespace tulv::account
