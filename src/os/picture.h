// Pictures from outside (a character's avatar): which format the leading
// bytes name and how large the picture says it is, read by our own code
// before any library sees the bytes, then decoding with the loader of that
// format only, and Lanczos-3 scaling. Only PNG, JPEG, BMP and WebP are
// decoded; every other format is refused by name, never guessed.
//
// `sniff_picture` is pure (core); the codec is the platform's (gdk-pixbuf
// and pixman on Linux), blocking, and runs on the blocking pool.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tulv::os {

enum class PictureFormat : std::uint8_t { png, jpeg, bmp, webp };

// 8-bit RGBA in rows from the top; straight or premultiplied as the caller
// says.
struct RgbaPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

struct PictureHeader {
    PictureFormat format = PictureFormat::png;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A picture may declare at most this many pixels: a small body can declare
// an image of gigabytes.
inline constexpr std::uint64_t kMaxPicturePixels = 16'000'000;

// The format and declared size from the leading bytes; the error names a
// format we do not decode ("不支持 GIF 图片"), an unknown one, a header cut
// short or a picture larger than kMaxPicturePixels.
Result<PictureHeader> sniff_picture(std::string_view bytes);

class PictureCodec {
public:
    virtual ~PictureCodec() = default;
    // Decodes with the loader of the header's format, to straight RGBA at
    // the picture's own size; the error is the library's text. A picture
    // the library finds of another size than the header said is refused
    // before the library allocates it.
    virtual Result<RgbaPicture> decode(std::string_view bytes, const PictureHeader& header) const = 0;
    // Resamples premultiplied RGBA to width × height with the separable
    // Lanczos-3 filter, every channel alike.
    virtual RgbaPicture scale(const RgbaPicture& premultiplied, std::uint32_t width, std::uint32_t height) const = 0;
};

// gdk-pixbuf and pixman (platform layer); one for the process, it holds
// nothing.
const PictureCodec& linux_picture_codec();

}  // namespace tulv::os
