// The tray avatar badge through the platform's real codec (gdk-pixbuf with
// the loader we choose, pixman's Lanczos-3): the tint and the disc's edge by
// the numbers, pictures squeezed or left alone, and formats refused by name.
#include "shell/tray_badge.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "support/test_helpers.h"

namespace tulv::shell {
namespace {

using Pixel = std::array<std::uint8_t, 4>;
using Paint = std::function<Pixel(int x, int y)>;

// A picture encoded by gdk-pixbuf's own saver ("png", "jpeg", "bmp").
std::string encoded(int width, int height, const Paint& paint, const char* type = "png") {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Pixel p = paint(x, y);
            std::copy(p.begin(), p.end(), pixels + y * stride + x * 4);
        }
    gchar* buffer = nullptr;
    gsize size = 0;
    const gboolean saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr);
    g_object_unref(pixbuf);
    EXPECT_TRUE(saved) << type;
    std::string out(buffer ? buffer : "", size);
    g_free(buffer);
    return out;
}

Pixel at(const shell::TrayImage& image, int x, int y) {
    const auto* p = &image.rgba[(std::size_t(y) * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

Result<shell::TrayImage> badge_of(std::string_view bytes) { return make_tray_avatar(bytes, os::linux_picture_codec()); }

TEST(TrayBadge, PureRedKeepsItsColourOverTheTintAndARoundEdge) {
    const auto red = encoded(64, 64, [](int, int) { return Pixel{255, 0, 0, 255}; });
    os::RgbaPicture plain{64, 64, std::vector<std::uint8_t>(64 * 64 * 4)};
    for (std::size_t i = 0; i < plain.rgba.size(); i += 4) plain.rgba[i] = plain.rgba[i + 3] = 255;
    const Tint tint = badge_tint(plain);
    const Tint want = {213.5625, 168.9375, 168.9375};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(tint[i], want[i], 1e-9);

    const auto badge = badge_of(red).value();
    ASSERT_EQ(badge.width, 64u);
    EXPECT_EQ(at(badge, 31, 31), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(badge, 0, 0), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(at(badge, 31, 0)[3], 126);
    EXPECT_EQ(at(badge, 32, 0)[3], 126);
}

TEST(TrayBadge, TransparentOrGreyPicturesGetTheGreyTint) {
    struct Case {
        std::string_view name;
        Pixel pixel;
        Pixel want_centre;
    };
    const Case cases[] = {
        {"transparent", {10, 200, 30, 0}, {196, 196, 196, 255}},
        {"grey", {90, 90, 90, 255}, {90, 90, 90, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto badge = badge_of(encoded(64, 64, [&c](int, int) { return c.pixel; })).value();
        EXPECT_EQ(at(badge, 32, 32), c.want_centre);
    }
}

TEST(TrayBadge, A64PictureIsOnlyPremultipliedAndOthersAreSqueezed) {
    // A checkerboard of half-transparent orange: any resampling would blur it.
    const auto checker = [](int x, int y) {
        return (x + y) % 2 ? Pixel{200, 100, 50, 128} : Pixel{0, 0, 255, 255};
    };
    const auto badge = badge_of(encoded(64, 64, checker)).value();
    os::RgbaPicture premultiplied{64, 64, {}};
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            for (auto v : checker(x, y)) premultiplied.rgba.push_back(v);
    premultiply(premultiplied);
    EXPECT_EQ(premultiplied.rgba[(32 * 64 + 33) * 4], 100);  // (200 × 128 + 127) ÷ 255
    const Tint tint = badge_tint(premultiplied);
    const auto over = [&tint](double c, int i) { return std::uint8_t(std::round(c + (1 - 128 / 255.0) * tint[i])); };
    EXPECT_EQ(at(badge, 33, 32), (Pixel{over(100, 0), over(50, 1), over(25, 2), 255}));
    EXPECT_EQ(at(badge, 32, 32), (Pixel{0, 0, 255, 255}));

    // 500 × 100, red on the left, blue on the right: squeezed, not cropped.
    const auto wide = encoded(500, 100, [](int x, int) { return x < 250 ? Pixel{255, 0, 0, 255} : Pixel{0, 0, 255, 255}; });
    const auto squeezed = badge_of(wide).value();
    EXPECT_EQ(squeezed.width, 64u);
    EXPECT_EQ(squeezed.height, 64u);
    // Far from the edge between the halves the colours stay as they were.
    const auto red = at(squeezed, 12, 32);
    const auto blue = at(squeezed, 52, 32);
    EXPECT_GE(red[0], 250);
    EXPECT_LE(red[2], 5);
    EXPECT_LE(blue[0], 5);
    EXPECT_GE(blue[2], 250);
}

// A 12 × 9 BMP as gdk-pixbuf saves it (an info header of 40 bytes, the
// pixels right after the headers), declaring `colours` in its colour table.
std::string bmp_with_colours(std::uint32_t colours) {
    std::string bmp = encoded(12, 9, [](int, int) { return Pixel{200, 40, 40, 255}; }, "bmp");
    for (int i = 0; i < 4; ++i) bmp[46 + i] = char(colours >> (8 * i) & 0xFF);
    return bmp;
}

TEST(TrayBadge, OtherFormatsAndHugePicturesAreRefused) {
    // A PNG header declaring 5000 × 5000: refused before any decoding.
    std::string huge = encoded(4, 4, [](int, int) { return Pixel{1, 2, 3, 255}; });
    huge.replace(16, 8, std::string("\0\0\x13\x88\0\0\x13\x88", 8));
    struct Case {
        std::string_view name;
        std::string bytes;
        std::string want;
    };
    const Case cases[] = {
        {"gif", "GIF89a\x01\0\x01\0\0\0\0;", "error: 无法解码头像：不支持 GIF 图片"},
        {"tiff", std::string("II*\0\x08\0\0\0", 8), "error: 无法解码头像：不支持 TIFF 图片"},
        {"ico", std::string("\0\0\1\0\1\0", 6), "error: 无法解码头像：不支持 ICO 图片"},
        {"unknown", "hello", "error: 无法解码头像：无法识别的图片格式"},
        {"huge", huge, "error: 无法解码头像：图片过大（5000 × 5000）"},
        {"broken png", huge.substr(0, 30).replace(16, 8, std::string("\0\0\0\x04\0\0\0\x04", 8)), ""},
        // A 12 × 9 BMP declaring 3.3 billion colours with no room for them.
        {"bmp colour count", bmp_with_colours(0xC6D9FFBE), "error: 无法解码头像：BMP 结构损坏"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto made = badge_of(c.bytes);
        const std::string shown = made ? "ok" : "error: " + made.error();
        if (c.want.empty())
            EXPECT_TRUE(shown.starts_with("error: 无法解码头像：")) << shown;
        else
            EXPECT_EQ(shown, c.want);
    }
    // The formats we take all decode.
    for (const char* type : {"jpeg", "bmp"}) {
        SCOPED_TRACE(type);
        EXPECT_TRUE(badge_of(encoded(80, 40, [](int, int) { return Pixel{30, 160, 90, 255}; }, type)));
    }
}

}  // namespace
}  // namespace tulv::shell
