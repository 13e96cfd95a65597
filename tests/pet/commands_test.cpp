#include "pet/commands.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "pet/poster.h"
#include "support/in_process_app.h"
#include "support/test_helpers.h"

namespace tulv::pet {
namespace {

using namespace std::string_literals;
using tulv::testing::InProcessApp;

constexpr std::string_view kId = "0123456789abcdef0123456789abcdef";

std::string png(std::size_t size) {
    std::string bytes = "\x89PNG\r\n\x1a\n"s;
    bytes.resize(size, 'p');
    return bytes;
}

nlohmann::json body(std::string_view id, const std::string& bytes) {
    nlohmann::json data = nlohmann::json::array();
    for (unsigned char b : bytes) data.push_back(b);
    return nlohmann::json{{"id", id}, {"data", data}};
}

// A signed-in application whose pages invoke commands.
struct PosterApp {
    PosterApp() { app.install_router([] { return true; }); }
    std::string save(std::string label, std::string_view id, const std::string& bytes) {
        return app.invoke(std::move(label), "save_pet_poster", body(id, bytes));
    }
    std::filesystem::path poster(std::string_view id) const {
        return root / ("work/cache/posters/" + std::string(id));
    }
    testing::TempDir root;
    InProcessApp app{root.path()};
};

TEST(SavePetPoster, StoresAFrameOrRefusesIt) {
    struct Case {
        std::string name;
        std::string label;
        std::string id;
        std::string bytes;
        std::string want;
    };
    const std::string id(kId);
    // The 2 MiB bounds are checked on `check_poster` itself: as arrays of
    // numbers through the command path they cost most of a minute under the
    // sanitizers.
    const Case cases[] = {
        {"smallest", "pet", id, png(8192), "ok null"},
        {"webp", "pet", id, "RIFF\x10\0\0\0WEBPVP8 "s + std::string(9000, 'w'), "ok null"},
        {"another window", "chat", id, png(8192), "error 只有角色窗口可以缓存静帧。"},
        {"too small", "pet", id, png(8191), "error 静帧数据无效。"},
        {"RIFF but not WebP", "pet", id, "RIFF\x10\0\0\0WAVE"s + std::string(9000, 'w'), "error 静帧数据无效。"},
        {"upper-case id", "pet", "0123456789ABCDEF0123456789abcdef", png(8192), "error 静帧数据无效。"},
        {"31 digits", "pet", id.substr(1), png(8192), "error 静帧数据无效。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PosterApp f;
        EXPECT_EQ(f.save(c.label, c.id, c.bytes), c.want);
        const auto stored = testing::read_text(f.poster(c.id));
        EXPECT_EQ(stored.size(), c.want == "ok null" ? c.bytes.size() : 0u);
        EXPECT_TRUE(stored.empty() || stored == c.bytes);
    }
}

TEST(SavePetPoster, ReplacesAnEarlierFrameAndNamesAFailedWrite) {
    PosterApp f;
    ASSERT_EQ(f.save("pet", kId, png(8192)), "ok null");
    const auto second = png(9000);
    ASSERT_EQ(f.save("pet", kId, second), "ok null");
    const auto path = f.poster(kId);
    EXPECT_TRUE(testing::read_text(path) == second);
    // A file where the folder should be: the write fails, nothing else breaks.
    std::filesystem::remove_all(path.parent_path());
    testing::write_file(path.parent_path(), "in the way");
    EXPECT_EQ(f.save("pet", kId, second), "error 无法写入静帧缓存。");
}

}  // namespace
}  // namespace tulv::pet
