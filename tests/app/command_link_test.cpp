#include "app/command_link.h"

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/test_helpers.h"

namespace tulv::app {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_file;

// What stands at ~/.local/bin/tulv before the install and the uninstall,
// and what each leaves there.
TEST(CommandLink, PlacesAndRemovesOnlyItsOwnLink) {
    const fs::path target = "/home/p/.local/share/app.tulv.companion/program/current/tulv";
    struct Case {
        const char* name;
        std::function<void(const fs::path& link)> before;
        bool placed;
        bool removed;
        // What the link names after the uninstall; empty: nothing is there.
        std::string left;
    };
    const Case cases[] = {
        {"nothing there, nor the folder", [](const fs::path&) {}, true, true, ""},
        {"the install's own link, made before",
         [&](const fs::path& link) {
             fs::create_directories(link.parent_path());
             fs::create_symlink(target, link);
         },
         true, true, ""},
        {"a link to another program",
         [](const fs::path& link) {
             fs::create_directories(link.parent_path());
             fs::create_symlink("/opt/other/tulv", link);
         },
         false, false, "/opt/other/tulv"},
        {"a script of the player's", [](const fs::path& link) { write_file(link, "#!/bin/sh\n"); }, false, false,
         "#!/bin/sh\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir home;
        const fs::path link = command_link_path(home.path());
        EXPECT_EQ(link, home.path() / ".local/bin/tulv");
        c.before(link);
        const auto placed = place_command_link(link, target);
        ASSERT_TRUE(placed) << placed.error();
        EXPECT_EQ(*placed, c.placed);
        if (c.placed) {
            EXPECT_EQ(fs::read_symlink(link), target);
        }
        const auto removed = remove_command_link(link, target);
        ASSERT_TRUE(removed) << removed.error();
        EXPECT_EQ(*removed, c.removed);
        const auto status = fs::symlink_status(link);
        if (c.left.empty()) {
            EXPECT_FALSE(fs::exists(status));
        } else if (fs::is_symlink(status)) {
            EXPECT_EQ(fs::read_symlink(link), c.left);
        } else {
            EXPECT_EQ(read_text(link), c.left);
        }
    }
}

TEST(CommandLink, BlockedFolderIsAnError) {
    const TempDir home;
    write_file(home.path() / ".local/bin", "a file where the folder goes");
    const auto placed = place_command_link(command_link_path(home.path()), "/x/current/tulv");
    ASSERT_FALSE(placed);
    EXPECT_TRUE(placed.error().starts_with("无法创建 " + (home.path() / ".local/bin").string())) << placed.error();
}

TEST(CommandLink, FindsTheFolderOnThePath) {
    struct Case {
        std::string path;
        bool found;
    };
    const Case cases[] = {
        {"/usr/bin:/home/p/.local/bin", true},
        {"/home/p/.local/bin/:/usr/bin", true},
        {"/home/p/.local/bin2:/usr/bin", false},
        {"", false},
        {"::/usr/bin:", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(on_search_path("/home/p/.local/bin", c.path), c.found);
    }
}

}  // namespace
}  // namespace tulv::app
