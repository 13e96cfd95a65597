// The picture a capture page sends with an output command, and the PNG the
// file outputs write. The body is raw bytes: width and height as unsigned
// 32-bit little-endian numbers, then exactly width × height RGBA pixels, rows
// from the top. Every limit is checked before a byte is copied: the whole
// body is at most 536,870,920 bytes (the header and 512 MiB of pixels), and
// the pixel count is computed without wrapping.
//
// Pure; any thread. The PNG encoding takes long for large pictures and runs
// on the blocking pool.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/pages.h"

namespace tulv::capture {

inline constexpr std::string_view kBadImage = "截图图片无效。";
inline constexpr std::string_view kEncodeFailed = "截图编码失败：";

inline constexpr std::uint64_t kPixelLimit = 536'870'912;
inline constexpr std::uint64_t kBodyLimit = kPixelLimit + 8;

struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // A view into the body it was decoded from.
    std::span<const std::uint8_t> pixels;
};

// The body as it came, when it is raw bytes within the limit.
Result<std::string_view> read_rendered_body(shell::BodyKind kind, std::string_view body);

Result<DecodedImage> decode_rendered_image(std::string_view body);

enum class PngSpeed { fast, library_default };

// 8-bit RGBA, no metadata, adaptive row filters; fast deflate unless told.
Result<std::string> encode_capture_png(const DecodedImage& image, PngSpeed speed = PngSpeed::fast);

}  // namespace tulv::capture
