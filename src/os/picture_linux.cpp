#include "os/picture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <pixman.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "os/glib_ptr_linux.h"

namespace tulv::os {
namespace {

const char* loader_name(PictureFormat format) {
    switch (format) {
        case PictureFormat::png: return "png";
        case PictureFormat::jpeg: return "jpeg";
        case PictureFormat::bmp: return "bmp";
        case PictureFormat::webp: return "webp";
    }
    return "png";
}

std::string error_text(GError* error, std::string_view fallback) {
    return error && error->message ? std::string(error->message) : std::string(fallback);
}

struct SizeCheck {
    const PictureHeader* header = nullptr;
    bool refused = false;
};

// Called by the loader once it has read the size, before it allocates: a
// size other than the one our header check read is refused by asking for a
// picture of no pixels, which every loader turns into an error.
void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    auto* check = static_cast<SizeCheck*>(data);
    if (std::uint32_t(width) == check->header->width && std::uint32_t(height) == check->header->height) return;
    check->refused = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
}

// The loader of the format we detected, never one the library guesses.
Result<RgbaPicture> decode_with_loader(std::string_view bytes, const PictureHeader& header) {
    GError* raw = nullptr;
    glib::Ref<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type(loader_name(header.format), &raw));
    glib::ErrorPtr error(raw);
    if (!loader) return fail(error_text(error.get(), "没有这种图片的解码器"));
    SizeCheck check{&header};
    const gulong handler = g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &check);
    const bool written = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()),
                                                 bytes.size(), &raw);
    error.reset(raw);
    raw = nullptr;
    // Closed in every case, so the loader does not complain when it goes.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &raw : nullptr);
    g_signal_handler_disconnect(loader.get(), handler);
    if (check.refused) {
        if (raw) g_error_free(raw);
        return fail("图片头与内容不符");
    }
    if (!written) return fail(error_text(error.get(), "图片已损坏"));
    error.reset(raw);
    if (!closed) return fail(error_text(error.get(), "图片已损坏"));
    GdkPixbuf* shown = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!shown) return fail("图片已损坏");
    glib::Ref<GdkPixbuf> rgba(gdk_pixbuf_add_alpha(shown, FALSE, 0, 0, 0));
    if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8 || gdk_pixbuf_get_n_channels(rgba.get()) != 4)
        return fail("图片格式异常");
    RgbaPicture out;
    out.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba.get()));
    out.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba.get()));
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba.get()));
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba.get());
    out.rgba.resize(std::size_t(out.width) * out.height * 4);
    for (std::uint32_t y = 0; y < out.height; ++y)
        std::copy_n(pixels + y * stride, std::size_t(out.width) * 4, out.rgba.data() + std::size_t(y) * out.width * 4);
    return out;
}

struct ImageUnref {
    void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using ImagePtr = std::unique_ptr<pixman_image_t, ImageUnref>;

// Premultiplied RGBA bytes to pixman's native-endian a8r8g8b8 words.
std::vector<std::uint32_t> to_argb(const RgbaPicture& picture) {
    std::vector<std::uint32_t> words(std::size_t(picture.width) * picture.height);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::uint8_t* p = &picture.rgba[i * 4];
        words[i] = std::uint32_t(p[3]) << 24 | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    }
    return words;
}

RgbaPicture lanczos_scale(const RgbaPicture& source, std::uint32_t width, std::uint32_t height) {
    RgbaPicture out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 0)};
    if (source.width == 0 || source.height == 0 || width == 0 || height == 0) return out;
    auto words = to_argb(source);
    std::vector<std::uint32_t> target(std::size_t(width) * height, 0);
    ImagePtr src(pixman_image_create_bits(PIXMAN_a8r8g8b8, int(source.width), int(source.height), words.data(),
                                          int(source.width * 4)));
    ImagePtr dst(pixman_image_create_bits(PIXMAN_a8r8g8b8, int(width), int(height), target.data(), int(width * 4)));
    if (!src || !dst) return out;
    const double sx = double(source.width) / width;
    const double sy = double(source.height) / height;
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
    pixman_image_set_transform(src.get(), &transform);
    // Shrinking samples the picture through the Lanczos-3 window; growing
    // reconstructs with it.
    const auto kernel = [](double scale, bool reconstruct) {
        return (scale > 1.0) != reconstruct ? PIXMAN_KERNEL_LANCZOS3 : PIXMAN_KERNEL_IMPULSE;
    };
    int n_params = 0;
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(
        &n_params, pixman_double_to_fixed(std::max(sx, 1.0)), pixman_double_to_fixed(std::max(sy, 1.0)),
        kernel(sx, true), kernel(sy, true), kernel(sx, false), kernel(sy, false), 4, 4);
    pixman_image_set_filter(src.get(), PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n_params);
    free(params);
    pixman_image_set_repeat(src.get(), PIXMAN_REPEAT_PAD);
    pixman_image_composite32(PIXMAN_OP_SRC, src.get(), nullptr, dst.get(), 0, 0, 0, 0, 0, 0, int(width), int(height));
    for (std::size_t i = 0; i < target.size(); ++i) {
        const std::uint32_t w = target[i];
        out.rgba[i * 4] = std::uint8_t(w >> 16);
        out.rgba[i * 4 + 1] = std::uint8_t(w >> 8);
        out.rgba[i * 4 + 2] = std::uint8_t(w);
        out.rgba[i * 4 + 3] = std::uint8_t(w >> 24);
    }
    return out;
}

}  // namespace

const PictureCodec& linux_picture_codec() {
    class GdkPictureCodec final : public PictureCodec {
    public:
        Result<RgbaPicture> decode(std::string_view bytes, const PictureHeader& header) const override {
            return decode_with_loader(bytes, header);
        }
        RgbaPicture scale(const RgbaPicture& premultiplied, std::uint32_t width, std::uint32_t height) const override {
            return lanczos_scale(premultiplied, width, height);
        }
    };
    static const GdkPictureCodec codec;
    return codec;
}

}  // namespace tulv::os
