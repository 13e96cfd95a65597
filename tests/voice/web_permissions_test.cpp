#include "voice/web_permissions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_helpers.h"

namespace tulv::voice {
namespace {

constexpr std::string_view kApp = "tulv://localhost";

TEST(WebPermissions, TheMicrophoneAllowOutlivesTheStore) {
    testing::TempDir root;
    const auto file = WebPermissions::file_in(root.path());
    {
        WebPermissions store(file);
        EXPECT_FALSE(store.microphone_allowed(kApp));
        ASSERT_TRUE(store.allow_microphone(kApp));
        EXPECT_TRUE(store.microphone_allowed(kApp));
        // Stored again: still one entry.
        ASSERT_TRUE(store.allow_microphone("tulv://LOCALHOST/"));
    }
    struct stat info{};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(testing::read_text(file), R"([{"kind":"microphone","origin":"tulv://localhost","state":"allow"}])");
    // The next run's store.
    WebPermissions again(file);
    EXPECT_FALSE(again.load_error());
    struct Case {
        std::string_view origin;
        bool want;
    };
    const Case cases[] = {
        {"tulv://localhost", true},
        {"tulv://localhost:8080", false},
        {"tulv://other", false},
        {"https://localhost", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin);
        EXPECT_EQ(again.microphone_allowed(c.origin), c.want);
    }
}

TEST(WebPermissions, TheFirstEntryOfTheOriginDecides) {
    testing::TempDir root;
    const auto file = root / "web-permissions.json";
    testing::write_file(file, R"([{"kind":"camera","origin":"tulv://localhost","state":"allow"},
        {"kind":"microphone","origin":"tulv://other","state":"allow"},
        {"kind":"microphone","origin":"tulv://localhost/","state":"deny"},
        {"kind":"microphone","origin":"tulv://localhost","state":"allow"}])");
    WebPermissions store(file);
    EXPECT_FALSE(store.microphone_allowed(kApp));
    // The player's consent turns that entry into Allow and keeps the others.
    ASSERT_TRUE(store.allow_microphone(kApp));
    EXPECT_TRUE(WebPermissions(file).microphone_allowed(kApp));
    auto entries = parse_web_permissions(testing::read_text(file));
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 4u);
}

// An unreadable file is kept as it is: nothing is allowed and nothing is
// written over it.
TEST(WebPermissions, AnUnreadableFileAllowsNothingAndStays) {
    struct Case {
        std::string content;
        std::string want;
    };
    const Case cases[] = {
        {"{", "无法读取网页权限记录："},
        {R"({"kind":"microphone"})", "无法读取网页权限记录：不是列表。"},
        {R"(["microphone"])", "无法读取网页权限记录：列表项不是对象。"},
        {R"([{"kind":"microphone","origin":"tulv://localhost"}])",
         "无法读取网页权限记录：列表项缺少 kind、origin 或 state。"},
        {R"([{"kind":"microphone","origin":"tulv://localhost","state":1}])",
         "无法读取网页权限记录：列表项缺少 kind、origin 或 state。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        testing::TempDir root;
        const auto file = root / "web-permissions.json";
        testing::write_file(file, c.content);
        WebPermissions store(file);
        ASSERT_TRUE(store.load_error());
        EXPECT_TRUE(store.load_error()->starts_with(c.want)) << *store.load_error();
        EXPECT_FALSE(store.microphone_allowed(kApp));
        EXPECT_EQ(testing::error_text(store.allow_microphone(kApp)), *store.load_error());
        EXPECT_EQ(testing::read_text(file), c.content);
    }
}

}  // namespace
}  // namespace tulv::voice
