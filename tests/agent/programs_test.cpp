#include "agent/programs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_helpers.h"

namespace tulv::agent {
namespace {

namespace fs = std::filesystem;

TEST(ProgramPath, SkipsRelativeEntriesAndNeedsAnExecutableFile) {
    testing::TempDir dir;
    const auto first = dir.path() / "first";
    const auto second = dir.path() / "second";
    testing::write_script(first / "tool", "", fs::perms(0644));  // not executable
    fs::create_directories(first / "dir-tool");
    testing::write_script(second / "tool", "");
    fs::create_directories(second / "dir-tool");
    testing::write_script(dir.path() / "real", "");
    fs::create_symlink(dir.path() / "real", second / "linked");

    EXPECT_EQ(path_folders("/a::b:./c:/d/"), (std::vector<fs::path>{"/a", "/d/"}));
    EXPECT_TRUE(path_folders("").empty());
    const auto folders = path_folders(first.string() + ":" + second.string());
    struct Case {
        std::string name;
        std::optional<fs::path> want;
    };
    const Case cases[] = {
        {"tool", second / "tool"},
        {"linked", second / "linked"},
        {"dir-tool", std::nullopt},
        {"missing", std::nullopt},
        {"../second/tool", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(find_program(folders, c.name), c.want);
    }
}

TEST(ProgramEnvironment, ReadsTheLastEntryOfAName) {
    const Environment env{{"HOME=/first", "A=1", "HOME=/second", "EMPTY="}};
    EXPECT_EQ(env.get("HOME"), "/second");
    EXPECT_EQ(env.get("EMPTY"), "");
    EXPECT_EQ(env.get("MISSING"), std::nullopt);
    EXPECT_EQ(env.home(), fs::path("/second"));
}

}  // namespace
}  // namespace tulv::agent
