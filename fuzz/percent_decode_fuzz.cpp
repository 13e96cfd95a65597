// The percent decoders on arbitrary bytes: the strict one refuses malformed
// escapes and NUL, and what it accepts encodes back to itself; the lenient
// one never fails and agrees with the strict one wherever that accepts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/percent_decode.h"

namespace {

std::string encode_all(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto strict = tulv::shell::percent_decode(input);
    const auto lenient = tulv::shell::percent_decode_lenient(input);
    if (lenient.size() > input.size()) std::abort();
    if (!strict) {
        // Malformed escapes or a decoded NUL only.
        if (input.find('%') == std::string_view::npos && input.find('\0') == std::string_view::npos) std::abort();
        return 0;
    }
    if (strict->find('\0') != std::string::npos || *strict != lenient) std::abort();
    if (tulv::shell::percent_decode(encode_all(*strict)) != strict) std::abort();
    return 0;
}
