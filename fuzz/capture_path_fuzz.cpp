// The capture and pin picture paths on arbitrary bytes: refuse with one of
// the two texts or accept, and an accepted path writes back to exactly what
// came after the leading slashes (numbers in their plain decimal form, an
// optional "+" and leading zeros aside), so no other path reaches a picture.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "capture/image_path.h"

namespace {

// The number as written: an optional plus, then digits.
std::uint64_t read_back(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) std::abort();
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') std::abort();
        value = value * 10 + std::uint64_t(c - '0');
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto parsed = tulv::capture::read_image_path(input);
    if (!parsed) {
        if (parsed.error() != tulv::capture::kBadCapturePath && parsed.error() != tulv::capture::kBadPinPath)
            std::abort();
        return 0;
    }
    std::string_view rest(input);
    while (rest.starts_with('/')) rest.remove_prefix(1);
    if (const auto* shot = std::get_if<tulv::capture::CaptureImagePath>(&*parsed)) {
        if (!rest.starts_with("capture/")) std::abort();
        rest.remove_prefix(8);
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos) std::abort();
        if (read_back(rest.substr(0, slash)) != shot->session || read_back(rest.substr(slash + 1)) != shot->screen)
            std::abort();
    } else {
        if (!rest.starts_with("pin/")) std::abort();
        if (read_back(rest.substr(4)) != std::get<tulv::capture::PinImagePath>(*parsed).id) std::abort();
    }
    return 0;
}
