#include "base/text.h"

#include <openssl/evp.h>

#include <array>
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

namespace {

// Each character's six bits, or -1: a look-up per character, so that reading
// megabytes (a character card, a recording) stays cheap in an unoptimised
// build too.
constexpr std::array<signed char, 256> kBase64Values = [] {
    std::array<signed char, 256> values{};
    values.fill(-1);
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    return values;
}();

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    const signed char* values = kBase64Values.data();
    const char* in = text.data();
    const std::size_t size = text.size();
    std::string out(size / 4 * 3, '\0');
    char* to = out.data();
    std::size_t written = 0;
    for (std::size_t i = 0; i < size; i += 4) {
        const bool last = i + 4 == size;
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = in[i + k];
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad > 0) return std::nullopt;  // a letter after padding
            v[k] = values[static_cast<unsigned char>(c)];
            if (v[k] < 0) return std::nullopt;
        }
        const unsigned bits = (unsigned(v[0]) << 18) | (unsigned(v[1]) << 12) | (unsigned(v[2]) << 6) | unsigned(v[3]);
        // Canonical: the bits that padding leaves over must be zero.
        if (pad == 1 && (bits & 0xff) != 0) return std::nullopt;
        if (pad == 2 && (bits & 0xffff) != 0) return std::nullopt;
        to[written++] = static_cast<char>(bits >> 16);
        if (pad < 2) to[written++] = static_cast<char>((bits >> 8) & 0xff);
        if (pad < 1) to[written++] = static_cast<char>(bits & 0xff);
    }
    out.resize(written);
    return out;
}

}  // namespace tulv::text
