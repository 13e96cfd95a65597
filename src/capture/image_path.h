// The path of a capture or pin picture on the `stream` protocol, read raw
// (no percent-decoding): leading slashes dropped, then split at every "/"
// with empty segments counted. "capture/<session>/<display>" or
// "pin/<id>", each number an unsigned 64-bit decimal with an optional "+".
// Pure; any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

#include "base/result.h"

namespace tulv::capture {

inline constexpr std::string_view kBadCapturePath = "截图地址无效。";
inline constexpr std::string_view kBadPinPath = "贴图地址无效。";

struct CaptureImagePath {
    std::uint64_t session = 0;
    std::uint64_t screen = 0;
};
struct PinImagePath {
    std::uint64_t id = 0;
};
using ImagePath = std::variant<CaptureImagePath, PinImagePath>;

// A pin path whose id is no number is "贴图地址无效。"; every other wrong
// path "截图地址无效。".
Result<ImagePath> read_image_path(std::string_view path);

}  // namespace tulv::capture
