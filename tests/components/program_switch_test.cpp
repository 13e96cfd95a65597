#include "components/program_switch.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/read_file.h"
#include "components/release_verify.h"
#include "support/dev_service_components.h"
#include "support/test_helpers.h"

namespace tulv::components {
namespace {

namespace fs = std::filesystem;
using testing::show;

// A data root whose program/1.0.0 runs through program/current.
struct InstalledProgram {
    InstalledProgram() {
        fs::create_directories(program_dir() / "1.0.0");
        std::ofstream(program_dir() / "1.0.0/tulv") << "old";
        fs::permissions(program_dir() / "1.0.0/tulv", fs::perms::owner_all);
        fs::create_directory_symlink("1.0.0", program_dir() / "current");
    }
    fs::path program_dir() const { return root.path() / "program"; }
    std::string current_target() const { return fs::read_symlink(program_dir() / "current").string(); }
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(program_dir())) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    testing::TempDir root;
    testing::TempDir work;
};

TEST(SelfManaged, OnlyAVersionFolderRunThroughTheCurrentLink) {
    InstalledProgram installed;
    const auto program = installed.program_dir();
    fs::create_directories(program / "0.9.0");
    fs::create_directories(installed.root.path() / "elsewhere");
    struct Case {
        fs::path executable;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {program / "1.0.0/tulv", "1.0.0"},
        // Another version than the link's: started some other way.
        {program / "0.9.0/tulv", std::nullopt},
        {program / "1.0.0/other", std::nullopt},
        {installed.root.path() / "elsewhere/tulv", std::nullopt},
        {"/usr/bin/tulv", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable.string());
        const auto layout = self_managed_layout(installed.root.path(), c.executable);
        EXPECT_EQ(layout ? std::optional(layout->running_version) : std::nullopt, c.want);
    }
    // A folder instead of a link is not the program's own layout.
    fs::remove(program / "current");
    fs::create_directories(program / "current");
    EXPECT_FALSE(self_managed_layout(installed.root.path(), program / "1.0.0/tulv"));
}

TEST(ProgramSwitch, MakesTheVerifiedReleaseCurrentAndRefusesAnAlteredArchive) {
    InstalledProgram installed;
    auto archive = testing::make_dev_archive(installed.work / "a", {{"tulv", "new", 0755}, {"config/service.json", "{}"}});
    ASSERT_TRUE(archive) << archive.error();
    const auto file = installed.work / "1.0.1.zip";
    std::ofstream(file, std::ios::binary) << archive->bytes;
    const Release release{"1.0.1", "https://x/" + archive->sha256 + ".zip", archive->signature, false};
    const StagedRelease staged{release, file, archive->sha256};
    const ProgramLayout layout{installed.program_dir(), "1.0.0"};
    const std::string key = read_file(testing::dev_public_key_file()).value_or("");

    // Altered after it was staged: nothing switches, the old version stays.
    std::ofstream(file, std::ios::binary | std::ios::app) << "x";
    EXPECT_EQ(show(switch_program(layout, staged, key)), "error: 更新包校验失败。");
    EXPECT_EQ(installed.current_target(), "1.0.0");
    EXPECT_EQ(installed.entries(), (std::vector<std::string>{"1.0.0", "current"}));

    // A version that names no plain folder is refused before anything.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << archive->bytes;
    auto odd = staged;
    odd.release.version = "..";
    EXPECT_EQ(show(switch_program(layout, odd, key)), "error: 网关给的版本号不合法：..");

    EXPECT_EQ(show(switch_program(layout, staged, key)), "ok");
    EXPECT_EQ(installed.current_target(), "1.0.1");
    EXPECT_EQ(read_file(layout.current_program()).value_or(""), "new");
    EXPECT_EQ(installed.entries(), (std::vector<std::string>{"1.0.0", "1.0.1", "current"}));
}

}  // namespace
}  // namespace tulv::components
