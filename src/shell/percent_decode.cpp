#include "shell/percent_decode.h"

#include <boost/url/pct_string_view.hpp>

#include "base/ascii.h"

namespace tulv::shell {
namespace {

// Decodes the escape at `i` into `out`; false when it is malformed. The URL
// library knows only the strict form, which refuses the whole text.
bool decode_at(std::string_view text, std::size_t i, std::string& out) {
    if (i + 2 >= text.size()) return false;
    int hi = ascii::hex_value(text[i + 1]), lo = ascii::hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<char>(hi * 16 + lo));
    return true;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
    const auto escaped = boost::urls::make_pct_string_view(text);
    if (!escaped) return std::nullopt;
    auto out = escaped->decode();
    if (out.find('\0') != std::string::npos) return std::nullopt;
    return out;
}

std::string percent_decode_lenient(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && decode_at(text, i, out)) {
            i += 2;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace tulv::shell
