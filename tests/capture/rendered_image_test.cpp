// The rendered picture a capture page sends: its limits, checked before a
// byte is copied, and the PNG made of it.
#include "capture/rendered_image.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/mman.h>

#include <cstring>

namespace tulv::capture {
namespace {

std::string header(std::uint32_t width, std::uint32_t height) {
    std::string out;
    for (const std::uint32_t v : {width, height})
        for (int shift = 0; shift < 32; shift += 8) out.push_back(char((v >> shift) & 0xff));
    return out;
}

// Address space for a body of half a gigabyte: untouched pages cost no
// memory, and the checks read only the header.
class LargeBody {
public:
    explicit LargeBody(std::size_t size) : m_size(size) {
        m_data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    }
    ~LargeBody() {
        if (m_data != MAP_FAILED) ::munmap(m_data, m_size);
    }
    LargeBody(const LargeBody&) = delete;
    LargeBody& operator=(const LargeBody&) = delete;
    bool ok() const { return m_data != MAP_FAILED; }
    std::string_view view(std::string_view head) {
        std::memcpy(m_data, head.data(), head.size());
        return {static_cast<const char*>(m_data), m_size};
    }

private:
    std::size_t m_size;
    void* m_data;
};

std::string show(const Result<DecodedImage>& r) {
    if (!r) return "error " + r.error();
    return std::to_string(r->width) + "x" + std::to_string(r->height) + " " + std::to_string(r->pixels.size());
}

TEST(RenderedBody, DecodesOnlyAnExactPixelPart) {
    const std::string bad = "error 截图图片无效。";
    struct Case {
        std::string name;
        std::string body;
        std::string want;
    };
    const Case cases[] = {
        {"shorter than a header", std::string(7, '\0'), bad},
        {"a header alone", header(1, 1), bad},
        {"one pixel", header(1, 1) + std::string(4, 'p'), "1x1 4"},
        {"two rows", header(2, 2) + std::string(16, 'p'), "2x2 16"},
        {"one byte short", header(2, 2) + std::string(15, 'p'), bad},
        {"one byte long", header(2, 2) + std::string(17, 'p'), bad},
        {"no width", header(0, 5) + std::string(20, 'p'), bad},
        {"no height", header(5, 0), bad},
        // 2^31 × 2^31 × 4 wraps to 0 in 64 bits, which would match no pixels.
        {"a product that wraps", header(2'147'483'648u, 2'147'483'648u), bad},
        {"beyond 512 MiB of pixels", header(16'384, 8'193), bad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(decode_rendered_image(c.body)), c.want);
    }
}

TEST(RenderedBody, TheLimitIsCheckedBeforeCopying) {
    EXPECT_EQ(read_rendered_body(shell::BodyKind::json, header(1, 1) + "abcd").error(), "截图图片无效。");
    ASSERT_TRUE(read_rendered_body(shell::BodyKind::bytes, header(1, 1) + "abcd"));

    LargeBody over(536'870'921);
    ASSERT_TRUE(over.ok());
    EXPECT_EQ(read_rendered_body(shell::BodyKind::bytes, over.view(header(16'384, 8'192))).error(), "截图图片无效。");

    LargeBody exact(536'870'920);
    ASSERT_TRUE(exact.ok());
    const auto body = exact.view(header(16'384, 8'192));
    ASSERT_TRUE(read_rendered_body(shell::BodyKind::bytes, body));
    const auto image = decode_rendered_image(body);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->pixels.size(), 536'870'912u);
    // A view: nothing was copied.
    EXPECT_EQ(reinterpret_cast<const char*>(image->pixels.data()), body.data() + 8);
}

TEST(CapturePng, HoldsTheSamePixelsAtEitherSpeed) {
    std::string body = header(3, 2);
    for (int i = 0; i < 6; ++i) body += std::string{char(i * 40), char(255 - i * 40), char(i), char(i == 3 ? 0 : 200)};
    const auto image = decode_rendered_image(body).value();
    for (const auto speed : {PngSpeed::fast, PngSpeed::library_default}) {
        const auto png = encode_capture_png(image, speed);
        ASSERT_TRUE(png) << png.error();
        png_image read{};
        read.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&read, png->data(), png->size()));
        EXPECT_EQ(read.width, 3u);
        EXPECT_EQ(read.height, 2u);
        EXPECT_EQ(read.format & PNG_FORMAT_FLAG_ALPHA, PNG_FORMAT_FLAG_ALPHA);
        read.format = PNG_FORMAT_RGBA;
        std::string pixels(PNG_IMAGE_SIZE(read), '\0');
        ASSERT_TRUE(png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr));
        EXPECT_EQ(pixels, body.substr(8));
    }
}

}  // namespace
}  // namespace tulv::capture
