#include "pet/poster.h"

#include <gtest/gtest.h>

#include "support/test_helpers.h"

#include <string>
#include <utility>

namespace tulv::pet {
namespace {

using namespace std::string_literals;

TEST(PosterNames, ObjectIdNamesAndPaths) {
    struct Case {
        std::string name;
        bool ok;
    };
    const Case cases[] = {
        {"0123456789abcdef0123456789abcdef", true},
        {"0123456789ABCDEF0123456789abcdef", false},
        {"0123456789abcdef0123456789abcde", false},
        {"0123456789abcdef0123456789abcdef0", false},
        {"0123456789abcdef0123456789abcdeg", false},
        {"../../../../etc/passwd/../../../x", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_object_id_name(c.name), c.ok);
        auto path = poster_path("/data", c.name);
        if (c.ok)
            EXPECT_EQ(path.value_or(""), "/data/work/cache/posters/" + c.name);
        else
            EXPECT_EQ(testing::error_text(path), "静帧数据无效。");
    }
}

TEST(PosterNames, AcceptsFramesFrom8KiBTo2MiB) {
    const std::string id = "0123456789abcdef0123456789abcdef";
    const auto png = [](std::size_t size) {
        std::string bytes = "\x89PNG\r\n\x1a\n"s;
        bytes.resize(size, 'p');
        return bytes;
    };
    const std::pair<std::size_t, bool> cases[] = {{8191, false}, {8192, true}, {2'097'152, true}, {2'097'153, false}};
    for (const auto& [size, ok] : cases) EXPECT_EQ(check_poster(id, png(size)), ok) << size;
}

TEST(PosterNames, TellsWebpAndPngBySignature) {
    struct Case {
        std::string bytes;
        std::optional<std::string_view> want;
    };
    const Case cases[] = {
        {"RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
        {std::string("\x89PNG\r\n\x1a\n", 8), "image/png"},
        {std::string("\x89PNG\r\n\x1a\n", 8) + "damaged body", "image/png"},
        {"\x89PNG\r\n\x1a", std::nullopt},
        {"RIFF\x10\0\0\0WAVE"s, std::nullopt},
        {"RIFF\x10\0\0\0WEB"s, std::nullopt},
        {"\xFF\xD8\xFF\xE0 jpeg", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(image_mime_by_signature(c.bytes), c.want);
}

}  // namespace
}  // namespace tulv::pet
