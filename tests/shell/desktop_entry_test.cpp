#include "shell/desktop_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/test_helpers.h"

namespace tulv::shell {
namespace {

TEST(DesktopEntry, DeclaresTheSchemeAndQuotesTheProgram) {
    auto text = desktop_entry_text("Tulv", "/opt/My Apps/tulv$1%", "app.tulv");
    EXPECT_NE(text.find("Exec=\"/opt/My Apps/tulv\\\\$1%%\" %u\n"), std::string::npos) << text;
    EXPECT_NE(text.find("MimeType=x-scheme-handler/app.tulv;\n"), std::string::npos);
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\nName=Tulv\n"));
}

// The menu's own check passes the entry as written, whatever the path, and
// the entry describes the program, in Chinese too, and names the windows'
// class and the program again for TryExec.
TEST(DesktopEntry, PassesTheDesktopsCheckAndDescribesTheProgram) {
    for (const std::string path : {"/home/p/.local/share/app.tulv.companion/program/current/tulv", "/opt/My Apps/tulv$1%"}) {
        SCOPED_TRACE(path);
        const auto text = desktop_entry_text("Tulv", path, "app.tulv");
        const testing::TempDir dir;
        const auto file = dir.path() / "app.tulv.companion.desktop";
        testing::write_file(file, text);
        EXPECT_EQ(testing::command_output("desktop-file-validate '" + file.string() + "' 2>&1"), "");
        EXPECT_NE(text.find("\nTryExec=" + path + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nStartupWMClass=Tulv\n"), std::string::npos) << text;
        for (const char* key : {"GenericName=", "Comment=", "Keywords=", "Name[zh_CN]=", "Comment[zh_CN]="}) {
            EXPECT_NE(text.find(std::string("\n") + key), std::string::npos) << key;
        }
    }
}

TEST(DesktopEntry, DefaultHandlerKeepsEverythingElse) {
    struct Case {
        std::string_view name;
        std::string_view before;
        std::string want;
    };
    const Case cases[] = {
        {"empty", "", "[Default Applications]\nx-scheme-handler/app.tulv=tulv.desktop;\n"},
        {"other sections", "[Added Associations]\ntext/plain=a.desktop;\n",
         "[Added Associations]\ntext/plain=a.desktop;\n\n[Default Applications]\n"
         "x-scheme-handler/app.tulv=tulv.desktop;\n"},
        {"replaces an old mapping",
         "[Default Applications]\nx-scheme-handler/app.tulv=old.desktop;\ntext/html=b.desktop;\n",
         "[Default Applications]\nx-scheme-handler/app.tulv=tulv.desktop;\ntext/html=b.desktop;\n"},
        {"adds to the section before the next one",
         "[Default Applications]\ntext/html=b.desktop;\n[Removed Associations]\nx=y;\n",
         "[Default Applications]\ntext/html=b.desktop;\nx-scheme-handler/app.tulv=tulv.desktop;\n"
         "[Removed Associations]\nx=y;\n"},
        {"a longer key is another type", "[Default Applications]\nx-scheme-handler/app.tulvx=c.desktop;\n",
         "[Default Applications]\nx-scheme-handler/app.tulvx=c.desktop;\nx-scheme-handler/app.tulv=tulv.desktop;\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(with_default_handler(c.before, "x-scheme-handler/app.tulv", "tulv.desktop"), c.want);
    }
}

TEST(DesktopEntry, TakesOnlyItsOwnDefaultOutAgain) {
    struct Case {
        std::string_view name;
        std::string before;
        std::string want;
    };
    const Case cases[] = {
        {"ours among others",
         "[Added Associations]\nx-scheme-handler/app.tulv=tulv.desktop;\n[Default Applications]\ntext/html=b.desktop;\n"
         "x-scheme-handler/app.tulv=tulv.desktop;\n",
         "[Added Associations]\nx-scheme-handler/app.tulv=tulv.desktop;\n[Default Applications]\ntext/html=b.desktop;\n"},
        {"pointed elsewhere by the player", "[Default Applications]\nx-scheme-handler/app.tulv=other.desktop;\n",
         "[Default Applications]\nx-scheme-handler/app.tulv=other.desktop;\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(without_default_handler(c.before, "x-scheme-handler/app.tulv", "tulv.desktop"), c.want);
    }
    testing::TempDir dir;
    ASSERT_TRUE(register_url_scheme(dir / "data", dir / "config", "/usr/bin/tulv", "app.tulv.companion", "app.tulv"));
    EXPECT_EQ(unregister_url_scheme(dir / "config", "app.tulv.companion", "app.tulv"), true);
    EXPECT_EQ(testing::read_text(dir / "config" / "mimeapps.list"), "[Default Applications]\n");
    EXPECT_EQ(unregister_url_scheme(dir / "config", "app.tulv.companion", "app.tulv"), false);
}

TEST(DesktopEntry, RegistersEntryAndDefault) {
    testing::TempDir dir;
    testing::write_file(dir / "config-mimeapps.list", "");
    ASSERT_TRUE(register_url_scheme(dir / "data", dir / "config", "/usr/bin/tulv", "app.tulv.companion", "app.tulv")
                    .has_value());
    auto entry = testing::read_text(dir / "data" / "applications" / "app.tulv.companion.desktop");
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/app.tulv;"), std::string::npos);
    EXPECT_EQ(testing::read_text(dir / "config" / "mimeapps.list"),
              "[Default Applications]\nx-scheme-handler/app.tulv=app.tulv.companion.desktop;\n");
}

// What an earlier version wrote for the program now running from the
// package or a release folder is taken back; the per-user install's entry,
// and a default the player gave another program, stay.
TEST(DesktopEntry, ForgetsOnlyTheEntryAnEarlierVersionWroteForThisProgram) {
    const std::string theirs = "[Default Applications]\nx-scheme-handler/app.tulv=other.desktop;\n";
    const std::string ours = "[Default Applications]\nx-scheme-handler/app.tulv=app.tulv.companion.desktop;\n";
    struct Case {
        const char* name;
        // The program the entry names; empty: no entry.
        std::string named;
        std::string mimeapps;
        bool forgotten;
        std::string mimeapps_after;
    };
    const Case cases[] = {
        {"the entry names this program", "/usr/lib/tulv/tulv", ours, true, "[Default Applications]\n"},
        {"and the player chose another handler", "/usr/lib/tulv/tulv", theirs, true, theirs},
        {"the entry names the per-user install", "/home/p/.local/share/app.tulv.companion/program/current/tulv", ours,
         false, ours},
        {"a program's path that merely starts alike", "/usr/lib/tulv/tulv-old", ours, false, ours},
        {"no entry", "", ours, false, ours},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::TempDir dir;
        const auto entry = desktop_entry_path(dir / "data", "app.tulv.companion");
        if (!c.named.empty()) testing::write_file(entry, desktop_entry_text("Tulv", c.named, "app.tulv"));
        testing::write_file(dir / "config/mimeapps.list", c.mimeapps);
        const auto forgotten = forget_url_scheme(dir / "data", dir / "config", "/usr/lib/tulv/tulv", "app.tulv.companion",
                                                 "app.tulv");
        ASSERT_TRUE(forgotten) << forgotten.error();
        EXPECT_EQ(*forgotten, c.forgotten);
        EXPECT_EQ(std::filesystem::exists(entry), !c.named.empty() && !c.forgotten);
        EXPECT_EQ(testing::read_text(dir / "config/mimeapps.list"), c.mimeapps_after);
    }
}

unsigned mode_of(const std::filesystem::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

TEST(DesktopEntry, MimeappsKeepsItsModeAndANewOneIsReadableByOthers) {
    struct Case {
        std::string_view name;
        std::optional<unsigned> before;
        unsigned want;
    };
    const Case cases[] = {{"new file", std::nullopt, 0644}, {"private file", 0600, 0600}, {"shared file", 0664, 0664}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const auto mimeapps = dir / "config" / "mimeapps.list";
        if (c.before) {
            testing::write_file(mimeapps, "[Added Associations]\ntext/plain=a.desktop;\n");
            ASSERT_EQ(::chmod(mimeapps.c_str(), *c.before), 0);
        }
        ASSERT_TRUE(register_url_scheme(dir / "data", dir / "config", "/usr/bin/tulv", "app.tulv.companion", "app.tulv"));
        EXPECT_EQ(mode_of(mimeapps), c.want);
    }
}

TEST(DesktopEntry, AMimeappsThatCannotBeReadIsLeftAsItIs) {
    struct Case {
        std::string_view name;
        std::function<void(const std::filesystem::path&)> make;
        std::string reason;
    };
    std::vector<Case> cases = {
        {"a pipe", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, "not a regular file"},
    };
    // Root reads a file whatever its mode.
    if (::geteuid() != 0)
        cases.push_back({"no permission",
                         [](const std::filesystem::path& p) {
                             testing::write_file(p, "[Default Applications]\ntext/html=b.desktop;\n");
                             ASSERT_EQ(::chmod(p.c_str(), 0), 0);
                         },
                         "Permission denied"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        std::filesystem::create_directories(dir / "config");
        const auto mimeapps = dir / "config" / "mimeapps.list";
        c.make(mimeapps);
        const auto before = std::filesystem::status(mimeapps);
        const auto registered =
            register_url_scheme(dir / "data", dir / "config", "/usr/bin/tulv", "app.tulv.companion", "app.tulv");
        ASSERT_FALSE(registered);
        EXPECT_EQ(registered.error(),
                  "无法读取 " + mimeapps.string() + "（" + c.reason + "），为免丢失其中的设置，没有改写它。");
        EXPECT_EQ(std::filesystem::status(mimeapps).type(), before.type());
        EXPECT_EQ(mode_of(mimeapps), static_cast<unsigned>(before.permissions()));
        ::chmod(mimeapps.c_str(), 0600);
        if (std::filesystem::is_regular_file(mimeapps)) {
            EXPECT_EQ(testing::read_text(mimeapps), "[Default Applications]\ntext/html=b.desktop;\n");
        }
    }
}

// A program folder's icons at every size and its AppStream file go where
// the icon theme and software centres read them; a folder without them is
// an error, not a half-made install.
TEST(DesktopEntry, InstallsTheIconsAndTheMetainfoOfAProgramFolder) {
    const testing::TempDir dir;
    const auto folder = dir.path() / "program/0.1.28";
    const auto data_home = dir.path() / "share";
    EXPECT_TRUE(install_metainfo(data_home, folder, "app.tulv.companion").error().starts_with("无法读取软件介绍："));
    EXPECT_TRUE(install_icons(data_home, folder, "app.tulv.companion").error().starts_with("无法读取图标："));
    for (const int size : kIconSizes) {
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        testing::write_file(folder / "icons" / (name + ".png"), name);
    }
    testing::write_file(folder / "app.tulv.companion.metainfo.xml", "<component/>");
    ASSERT_EQ(testing::show(install_icons(data_home, folder, "app.tulv.companion")), "ok");
    ASSERT_EQ(testing::show(install_metainfo(data_home, folder, "app.tulv.companion")), "ok");
    const auto icons = icon_paths(data_home, "app.tulv.companion");
    ASSERT_EQ(icons.size(), 8u);
    for (std::size_t i = 0; i < icons.size(); ++i) {
        const std::string name = std::to_string(kIconSizes[i]) + "x" + std::to_string(kIconSizes[i]);
        EXPECT_EQ(icons[i], data_home / "icons/hicolor" / name / "apps/app.tulv.companion.png");
        EXPECT_EQ(testing::read_text(icons[i]), name);
    }
    EXPECT_EQ(metainfo_path(data_home, "app.tulv.companion"), data_home / "metainfo/app.tulv.companion.metainfo.xml");
    EXPECT_EQ(testing::read_text(metainfo_path(data_home, "app.tulv.companion")), "<component/>");
}

}  // namespace
}  // namespace tulv::shell
