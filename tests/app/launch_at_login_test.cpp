#include "app/launch_at_login_linux.h"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "os/autostart_linux.h"
#include "support/test_helpers.h"

namespace tulv::app {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::show;
using testing::TempDir;
using testing::write_file;

// The entry names what stays valid by the program's place, and a program in
// a plain folder writes none.
TEST(InstalledLaunchAtLogin, NamesWhatStaysValidAndNothingForAPlainFolder) {
    struct Case {
        const char* name;
        RunningProgram running;
        // The program the entry names; empty: no entry is written.
        std::string named;
    };
    const Case cases[] = {
        {"the per-user install", {ProgramPlace::self_managed, "/home/p/.local/share/app.tulv.companion/program/current/tulv"},
         "/home/p/.local/share/app.tulv.companion/program/current/tulv"},
        {"the package", {ProgramPlace::package, "/usr/bin/tulv"}, "/usr/bin/tulv"},
        {"a build tree", {ProgramPlace::plain_folder, "/src/tulv/build/dev/tulv"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir config;
        const fs::path folder = config.path() / "autostart";
        const fs::path entry = folder / "app.tulv.companion.desktop";
        InstalledLaunchAtLogin launch(folder, [&] { return std::optional<RunningProgram>(c.running); });
        ASSERT_EQ(show(launch.apply_launch_at_startup(true)), "ok");
        if (c.named.empty()) {
            EXPECT_FALSE(fs::exists(entry));
        } else {
            EXPECT_EQ(read_text(entry), os::autostart_entry(c.named).value());
        }
        // Turned off, the entry goes whoever made it: one an installed
        // program left is removed by a run from a plain folder too.
        write_file(entry, "[Desktop Entry]\nExec=/usr/bin/tulv\n");
        ASSERT_EQ(show(launch.apply_launch_at_startup(false)), "ok");
        EXPECT_FALSE(fs::exists(entry));
    }
}

TEST(InstalledLaunchAtLogin, AnUnknownProgramIsRefusedEitherWay) {
    const TempDir config;
    InstalledLaunchAtLogin launch(config.path() / "autostart", [] { return std::optional<RunningProgram>(); });
    EXPECT_EQ(show(launch.apply_launch_at_startup(true)), "error: 无法确定 Tulv 程序路径。");
    EXPECT_EQ(show(launch.apply_launch_at_startup(false)), "error: 无法确定 Tulv 程序路径。");
}

}  // namespace
}  // namespace tulv::app
