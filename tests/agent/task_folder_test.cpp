#include "agent/task_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_helpers.h"

namespace tulv::agent {
namespace {

namespace fs = std::filesystem;

TEST(TaskFolderName, FollowsTheNameRules) {
    struct Case {
        std::string title;
        std::string want;
    };
    const Case cases[] = {
        {"Fix it: a/b", "Fix it a b"},
        {"   ", "Task"},
        {"...", "Task"},
        {"", "Task"},
        {"con", "con task"},
        {"Lpt3.log", "Lpt3.log task"},
        {"nul .txt", "nul .txt task"},
        {"COM0", "COM0"},
        {"COM10", "COM10"},
        {"a\tb\nc  d", "a b c d"},
        {std::string(80, 'x'), std::string(60, 'x')},
        {std::string(57, 'x') + " . y", std::string(57, 'x')},
        {"  .Report.  ", "Report"},
        {"中文的标题", "中文的标题"},
        {"a<b>c\"d|e?f*g\\h", "a b c d e f g h"},
        {"x\u0085y", "x y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(folder_name(c.title), c.want);
    }
}

TEST(TaskFolders, NumbersTakenNamesAndCountsFiles) {
    testing::TempDir dir;
    const auto root = dir.path() / "Documents" / "Tulv";
    auto first = make_named_folder(root, "Report");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->filename(), "Report");
    testing::write_file(root / "Report (2)", "a file, not a folder");
    auto third = make_named_folder(root, "Report");
    ASSERT_TRUE(third) << third.error();
    EXPECT_EQ(third->filename(), "Report (3)");
    EXPECT_TRUE(fs::is_directory(*third));
    EXPECT_EQ(candidate_name("Report", 1), "Report");
    EXPECT_EQ(candidate_name("Report", 999), "Report (999)");
}

TEST(TaskFolders, TheGatewaysFolderMustLieInsideTheRoot) {
    testing::TempDir dir;
    const auto base = fs::canonical(dir.path());
    const auto root = base / "Documents" / "Tulv";
    fs::create_directories(root / "work");
    fs::create_directories(base / "elsewhere");
    fs::create_directories(base / "Documents" / "Tulv-other");
    testing::write_file(root / "note.txt", "x");
    fs::create_directory_symlink(base / "elsewhere", root / "link-out");
    fs::create_directory_symlink(root / "work", base / "link-in");

    struct Case {
        std::string folder;
        std::string want;
    };
    const std::string r = root.string();
    const Case cases[] = {
        {r + "/work", (root / "work").string()},
        {(base / "link-in").string(), (root / "work").string()},
        {r + "/work/../work", (root / "work").string()},
        {r + "/link-out", "error: the folder " + r + "/link-out is outside the task folders"},
        {r + "/../Tulv-other", "error: the folder " + r + "/../Tulv-other is outside the task folders"},
        {"/", "error: the folder / is outside the task folders"},
        {r + "/missing", "error: the folder " + r + "/missing does not exist"},
        {r + "/note.txt", "error: " + r + "/note.txt is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const auto got = gateway_folder(c.folder, root);
        EXPECT_EQ(got ? got->string() : "error: " + got.error(), c.want);
    }
}

}  // namespace
}  // namespace tulv::agent
