#include "app/program_place.h"

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/test_helpers.h"

namespace tulv::app {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Each place as the file system lays it out; the executable is given
// resolved, as /proc/self/exe gives it.
TEST(ProgramPlace, TellsTheInstallFromThePackageAndAPlainFolder) {
    struct Case {
        const char* name;
        // Lays the files out under `top`; the executable it returns.
        std::function<fs::path(const fs::path& top)> lay_out;
        ProgramPlace place;
        // The start, relative to `top`.
        std::string start;
    };
    const Case cases[] = {
        {"the per-user install, started through current",
         [](const fs::path& top) {
             write_file(top / "root/program/0.1.28/tulv", "");
             fs::create_directory_symlink("0.1.28", top / "root/program/current");
             return top / "root/program/0.1.28/tulv";
         },
         ProgramPlace::self_managed, "root/program/current/tulv"},
        {"a version folder that current does not name",
         [](const fs::path& top) {
             write_file(top / "root/program/0.1.28/tulv", "");
             write_file(top / "root/program/0.1.30/tulv", "");
             fs::create_directory_symlink("0.1.30", top / "root/program/current");
             return top / "root/program/0.1.28/tulv";
         },
         ProgramPlace::plain_folder, "root/program/0.1.28/tulv"},
        {"the package: bin/tulv links to lib/tulv/tulv",
         [](const fs::path& top) {
             write_file(top / "usr/lib/tulv/tulv", "");
             fs::create_directories(top / "usr/bin");
             fs::create_symlink("../lib/tulv/tulv", top / "usr/bin/tulv");
             return top / "usr/lib/tulv/tulv";
         },
         ProgramPlace::package, "usr/bin/tulv"},
        {"lib/tulv/tulv with nothing on bin",
         [](const fs::path& top) {
             write_file(top / "usr/lib/tulv/tulv", "");
             return top / "usr/lib/tulv/tulv";
         },
         ProgramPlace::plain_folder, "usr/lib/tulv/tulv"},
        {"bin/tulv is another program",
         [](const fs::path& top) {
             write_file(top / "usr/lib/tulv/tulv", "");
             write_file(top / "usr/bin/tulv", "another");
             return top / "usr/lib/tulv/tulv";
         },
         ProgramPlace::plain_folder, "usr/lib/tulv/tulv"},
        {"a build tree",
         [](const fs::path& top) {
             write_file(top / "build/dev/tulv", "");
             return top / "build/dev/tulv";
         },
         ProgramPlace::plain_folder, "build/dev/tulv"},
        {"an unpacked release folder",
         [](const fs::path& top) {
             write_file(top / "Downloads/tulv-0.1.28/tulv", "");
             write_file(top / "Downloads/release.json", "{}");
             return top / "Downloads/tulv-0.1.28/tulv";
         },
         ProgramPlace::plain_folder, "Downloads/tulv-0.1.28/tulv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir top;
        const fs::path executable = c.lay_out(top.path());
        const auto running = running_program(top.path() / "root", executable);
        EXPECT_EQ(running.place, c.place);
        EXPECT_EQ(running.start, top.path() / c.start);
    }
}

}  // namespace
}  // namespace tulv::app
