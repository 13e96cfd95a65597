// The Steam key-value reader on arbitrary bytes: it must refuse or accept
// without crashing, never nest deeper than its limit, and a text it accepts
// must read back equal once written out again.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "desktop/key_values.h"

namespace {

using tulv::desktop::VdfList;

void quote(std::string& out, const std::string& text) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

std::size_t write(std::string& out, const VdfList& nodes) {
    std::size_t depth = 0;
    for (const auto& node : nodes) {
        quote(out, node.key);
        if (const auto* text = std::get_if<std::string>(&node.value)) {
            quote(out, *text);
        } else {
            out += '{';
            depth = std::max(depth, 1 + write(out, std::get<VdfList>(node.value)));
            out += '}';
        }
        out += '\n';
    }
    return depth;
}

bool same(const VdfList& a, const VdfList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].key != b[i].key || a[i].value.index() != b[i].value.index()) return false;
        if (const auto* text = std::get_if<std::string>(&a[i].value)) {
            if (*text != std::get<std::string>(b[i].value)) return false;
        } else if (!same(std::get<VdfList>(a[i].value), std::get<VdfList>(b[i].value))) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto parsed = tulv::desktop::parse_vdf(bytes);
    if (!parsed) return 0;
    std::string text;
    if (write(text, *parsed) > tulv::desktop::kVdfDepthLimit) std::abort();
    auto again = tulv::desktop::parse_vdf(text);
    if (!again || !same(*again, *parsed)) std::abort();
    return 0;
}
