#include "base/hex.h"

namespace tulv::hex {

void append(std::string& out, unsigned char byte, Case letters) {
    static constexpr char kLower[] = "0123456789abcdef";
    static constexpr char kUpper[] = "0123456789ABCDEF";
    const char* digits = letters == Case::lower ? kLower : kUpper;
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
}

std::string lower(const unsigned char* bytes, std::size_t size) {
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) append(out, bytes[i]);
    return out;
}

}  // namespace tulv::hex
