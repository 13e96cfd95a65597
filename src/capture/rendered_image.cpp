#include "capture/rendered_image.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace tulv::capture {
namespace {

std::uint32_t read_u32_le(std::string_view bytes, std::size_t at) {
    return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
}

// What libpng's callbacks reach: the output and the last error text.
struct PngSink {
    std::string out;
    char error[200] = {};
};

void on_png_error(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    std::strncpy(sink->error, message ? message : "libpng", sizeof sink->error - 1);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void on_png_write(png_structp png, png_bytep data, png_size_t length) {
    static_cast<PngSink*>(png_get_io_ptr(png))->out.append(reinterpret_cast<const char*>(data), length);
}

void on_png_flush(png_structp) {}

// Kept apart from the caller so that nothing with a destructor lives in the
// frame that `setjmp` returns to twice.
bool write_png(PngSink& sink, const DecodedImage& image, PngSpeed speed) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_png_error, on_png_warning);
    if (!png) {
        std::strncpy(sink.error, "out of memory", sizeof sink.error - 1);
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        if (!sink.error[0]) std::strncpy(sink.error, "out of memory", sizeof sink.error - 1);
        return false;
    }
    png_set_write_fn(png, &sink, on_png_write, on_png_flush);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    if (speed == PngSpeed::fast) png_set_compression_level(png, 1);
    png_write_info(png, info);
    const std::size_t stride = std::size_t(image.width) * 4;
    for (std::uint32_t row = 0; row < image.height; ++row)
        png_write_row(png, image.pixels.data() + stride * row);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

Result<std::string_view> read_rendered_body(shell::BodyKind kind, std::string_view body) {
    if (kind != shell::BodyKind::bytes || body.size() > kBodyLimit) return fail(std::string(kBadImage));
    return body;
}

Result<DecodedImage> decode_rendered_image(std::string_view body) {
    if (body.size() < 8) return fail(std::string(kBadImage));
    const std::uint32_t width = read_u32_le(body, 0);
    const std::uint32_t height = read_u32_le(body, 4);
    if (width == 0 || height == 0) return fail(std::string(kBadImage));
    // Both factors are below 2^32, so the product fits 64 bits; the times
    // four is checked against the limit before it is made.
    const std::uint64_t pixels = std::uint64_t(width) * height;
    if (pixels > kPixelLimit / 4) return fail(std::string(kBadImage));
    const std::uint64_t bytes = pixels * 4;
    if (body.size() - 8 != bytes) return fail(std::string(kBadImage));
    return DecodedImage{width, height,
                        {reinterpret_cast<const std::uint8_t*>(body.data()) + 8, static_cast<std::size_t>(bytes)}};
}

Result<std::string> encode_capture_png(const DecodedImage& image, PngSpeed speed) {
    PngSink sink;
    if (!write_png(sink, image, speed)) return fail(std::string(kEncodeFailed) + sink.error);
    return std::move(sink.out);
}

}  // namespace tulv::capture
