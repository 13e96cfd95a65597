// The name a received file lands under, made from any offered name: never
// empty, "." or "..", no path separator, no control or reserved character,
// not hidden by a leading dot, valid UTF-8 of at most 180 scalars.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/utf8.h"
#include "drops/landing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view offered(reinterpret_cast<const char*>(data), size);
    const std::string name = tulv::drops::safe_file_name(offered);
    if (name.empty() || name == "." || name == ".." || name.front() == '.') std::abort();
    if (!tulv::utf8::is_valid(name) || tulv::utf8::length(name) > 180) std::abort();
    std::size_t pos = 0;
    while (pos < name.size()) {
        const char32_t c = tulv::utf8::decode(name, pos);
        if (c == U'/' || c == U'\\' || c <= 0x1f || (c >= 0x7f && c <= 0x9f)) std::abort();
        if (std::u32string_view(U"\"*:<>?|").find(c) != std::u32string_view::npos) std::abort();
    }
    return 0;
}
