#include "base/text.h"

#include <openssl/evp.h>

#include <system_error>
#include <vector>

namespace tulv::text {

std::string errno_text(int code) { return std::error_code(code, std::generic_category()).message(); }

void replace_all(std::string& text, std::string_view what, std::string_view with) {
    if (what.empty()) return;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size()))
        text.replace(pos, what.size(), with);
}

std::string base64(const unsigned char* bytes, std::size_t size) {
    std::vector<unsigned char> out(4 * ((size + 2) / 3) + 1);
    const int written = EVP_EncodeBlock(out.data(), bytes, static_cast<int>(size));
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(written));
}

std::string base64url(const unsigned char* bytes, std::size_t size) {
    std::string encoded = base64(bytes, size);
    while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
    for (char& c : encoded) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return encoded;
}

}  // namespace tulv::text
