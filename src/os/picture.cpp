#include "os/picture.h"

#include <cstdlib>
#include <fmt/format.h>

namespace tulv::os {
namespace {

std::uint32_t byte_at(std::string_view b, std::size_t i) { return static_cast<unsigned char>(b[i]); }
std::uint32_t be16(std::string_view b, std::size_t i) { return byte_at(b, i) << 8 | byte_at(b, i + 1); }
std::uint32_t be32(std::string_view b, std::size_t i) { return be16(b, i) << 16 | be16(b, i + 2); }
std::uint32_t le16(std::string_view b, std::size_t i) { return byte_at(b, i) | byte_at(b, i + 1) << 8; }
std::uint32_t le24(std::string_view b, std::size_t i) { return le16(b, i) | byte_at(b, i + 2) << 16; }
std::uint32_t le32(std::string_view b, std::size_t i) { return le16(b, i) | le16(b, i + 2) << 16; }

constexpr std::string_view kCutShort = "图片头不完整";

Result<PictureHeader> sized(PictureFormat format, std::uint32_t width, std::uint32_t height) {
    if (std::uint64_t(width) * height > kMaxPicturePixels)
        return fail(fmt::format("图片过大（{} × {}）", width, height));
    return PictureHeader{format, width, height};
}

Result<PictureHeader> sniff_png(std::string_view b) {
    if (b.size() < 24 || b.substr(12, 4) != "IHDR") return fail(std::string(kCutShort));
    return sized(PictureFormat::png, be32(b, 16), be32(b, 20));
}

// Walks the segments up to the first start-of-frame, which holds the size.
Result<PictureHeader> sniff_jpeg(std::string_view b) {
    std::size_t pos = 2;
    while (pos + 1 < b.size()) {
        if (byte_at(b, pos) != 0xFF) return fail("JPEG 结构损坏");
        const std::uint32_t marker = byte_at(b, pos + 1);
        pos += 2;
        if (marker == 0xFF) {
            --pos;  // fill byte
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
        if (pos + 2 > b.size()) break;
        const std::uint32_t length = be16(b, pos);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (pos + 7 > b.size()) break;
            return sized(PictureFormat::jpeg, be16(b, pos + 5), be16(b, pos + 3));
        }
        if (length < 2) return fail("JPEG 结构损坏");
        pos += length;
    }
    return fail(std::string(kCutShort));
}

Result<PictureHeader> sniff_bmp(std::string_view b) {
    if (b.size() < 26) return fail(std::string(kCutShort));
    // The info header sizes of the BMP versions there are; any other size
    // would be read differently by the decoder.
    const std::uint32_t info = le32(b, 14);
    // The pixels start after the headers and inside the body; the decoder
    // sizes a buffer by this offset before it looks at anything else.
    const std::uint32_t pixels = le32(b, 10);
    if (pixels < 14 + std::uint64_t(info) || pixels > b.size()) return fail("BMP 结构损坏");
    if (info == 12) return sized(PictureFormat::bmp, le16(b, 18), le16(b, 20));
    if (info != 40 && info != 52 && info != 56 && info != 64 && info != 108 && info != 124)
        return fail("BMP 结构损坏");
    // The colour table lies between the headers and the pixels; the decoder
    // allocates it from the declared count before reading it, so a count
    // the file has no room for would have it ask for gigabytes.
    if (b.size() < 50 || 14 + std::uint64_t(info) + 4 * std::uint64_t(le32(b, 46)) > pixels)
        return fail("BMP 结构损坏");
    // Height is negative for rows stored from the top.
    const auto width = static_cast<std::int32_t>(le32(b, 18));
    const auto height = static_cast<std::int32_t>(le32(b, 22));
    if (width < 0) return fail("BMP 宽度无效");
    return sized(PictureFormat::bmp, std::uint32_t(width), std::uint32_t(std::abs(std::int64_t(height))));
}

Result<PictureHeader> sniff_webp(std::string_view b) {
    if (b.size() < 30) return fail(std::string(kCutShort));
    const auto chunk = b.substr(12, 4);
    if (chunk == "VP8X") return sized(PictureFormat::webp, le24(b, 24) + 1, le24(b, 27) + 1);
    if (chunk == "VP8L") {
        if (byte_at(b, 20) != 0x2F) return fail("WebP 结构损坏");
        const std::uint32_t bits = le32(b, 21);
        return sized(PictureFormat::webp, (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    }
    if (chunk == "VP8 ") {
        if (b.substr(23, 3) != "\x9D\x01\x2A") return fail("WebP 结构损坏");
        return sized(PictureFormat::webp, le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF);
    }
    return fail("WebP 结构损坏");
}

}  // namespace

Result<PictureHeader> sniff_picture(std::string_view b) {
    if (b.starts_with("\x89PNG\r\n\x1A\n")) return sniff_png(b);
    if (b.starts_with("\xFF\xD8\xFF")) return sniff_jpeg(b);
    if (b.starts_with("BM")) return sniff_bmp(b);
    if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return sniff_webp(b);
    if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return fail("不支持 GIF 图片");
    if (b.starts_with(std::string_view("II*\0", 4)) || b.starts_with(std::string_view("MM\0*", 4)))
        return fail("不支持 TIFF 图片");
    if (b.starts_with(std::string_view("\0\0\1\0", 4))) return fail("不支持 ICO 图片");
    return fail("无法识别的图片格式");
}

}  // namespace tulv::os
