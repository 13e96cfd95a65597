#include "os/known_folders.h"

#include <gtest/gtest.h>

namespace tulv::os {
namespace {

TEST(KnownFolders, ReadsTheDownloadsEntry) {
    struct Case {
        std::string_view file;
        std::string want;
    };
    const Case cases[] = {
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/p/Downloads"},
        {"XDG_DOWNLOAD_DIR=\"/data/incoming\"", "/data/incoming"},
        {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", "/home/p"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", "/home/p/b"},
        {"#XDG_DOWNLOAD_DIR=\"/x\"\nXDG_DOWNLOAD_DIRS=\"/y\"\n", "none"},
        {"", "none"},
        {"XDG_DOWNLOAD_DIR=$HOME/Downloads\n", "error: XDG_DOWNLOAD_DIR 不是带引号的路径。"},
        {"XDG_DOWNLOAD_DIR=\"Downloads\"\n", "error: XDG_DOWNLOAD_DIR 不以 $HOME/ 或 / 开头。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto dir = parse_user_dir(c.file, "XDG_DOWNLOAD_DIR", "/home/p");
        EXPECT_EQ(!dir ? "error: " + dir.error() : *dir ? (*dir)->string() : "none", c.want);
    }
}

}  // namespace
}  // namespace tulv::os
