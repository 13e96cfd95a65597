#include "components/program_switch.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/read_file.h"
#include "components/release_verify.h"
#include "components/switch_record.h"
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
        std::ofstream(program_dir() / "1.0.0/tulv") << "\x7f" "ELFold";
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

// A program the switch accepts: the executable format's magic, then the
// marker; the probe stands in for running it.
std::string elf(std::string_view marker) { return "\x7f" "ELF" + std::string(marker); }

// A signed release of `entries` staged in the work folder, and the switch's
// ingredients around it.
struct StagedSwitch {
    // Signed as the release script signs it: naming `signed_as`, by default
    // the version it is offered as.
    StagedSwitch(InstalledProgram& installed, const std::string& version, std::vector<testing::DevArchiveFile> entries,
                 const std::string& signed_as = "")
        : layout{installed.program_dir(), "1.0.0"}, key(read_file(testing::dev_public_key_file()).value_or("")) {
        testing::DevArchiveOptions options;
        options.trusted_comment = signed_release_comment(signed_as.empty() ? version : signed_as);
        auto archive = testing::make_dev_archive(installed.work / ("a-" + version), std::move(entries), options);
        EXPECT_TRUE(archive) << archive.error();
        file = installed.work / (version + ".zip");
        std::ofstream(file, std::ios::binary) << archive->bytes;
        bytes = archive->bytes;
        staged = StagedRelease{Release{version, "https://x/" + archive->sha256 + ".zip", archive->signature, false},
                               file, archive->sha256};
    }
    Result<> run(const ProgramProbe& probe) const { return switch_program(layout, staged, key, {}, probe); }

    ProgramLayout layout;
    std::string key;
    fs::path file;
    std::string bytes;
    StagedRelease staged;
};

ProgramProbe answering(std::vector<std::string>& asked, Result<> answer = {}) {
    return [&asked, answer](const fs::path& program, std::string_view version) {
        asked.push_back(program.filename().string() + " in " + program.parent_path().filename().string() + " as " +
                        std::string(version));
        return answer;
    };
}

TEST(ProgramSwitch, UnpacksTheVerifiedReleaseForTheNextStartAndRefusesAnAlteredArchive) {
    InstalledProgram installed;
    StagedSwitch release(installed, "1.0.1", {{"tulv", elf("new"), 0755}, {"config/service.json", "{}"}});
    std::vector<std::string> asked;

    // Altered after it was staged: nothing switches, the old version stays.
    std::ofstream(release.file, std::ios::binary | std::ios::app) << "x";
    EXPECT_EQ(show(release.run(answering(asked))), "error: 更新包校验失败。");
    EXPECT_EQ(installed.current_target(), "1.0.0");
    EXPECT_EQ(installed.entries(), (std::vector<std::string>{"1.0.0", "current"}));

    std::ofstream(release.file, std::ios::binary | std::ios::trunc) << release.bytes;
    EXPECT_EQ(show(release.run(answering(asked))), "ok");
    // `current` moves only once the new version confirmed its first start.
    EXPECT_EQ(installed.current_target(), "1.0.0");
    EXPECT_EQ(read_file(installed.program_dir() / "1.0.1/tulv").value_or(""), elf("new"));
    EXPECT_EQ(installed.entries(), (std::vector<std::string>{"1.0.0", "1.0.1", "current"}));
    // Asked in its own folder.
    EXPECT_EQ(asked, (std::vector<std::string>{"tulv in 1.0.1 as 1.0.1"}));
    // The mark the next start acts on.
    EXPECT_EQ(read_switch_mark(installed.root.path()),
              (ProgramSwitchMark{"1.0.1", "1.0.0", release.staged.sha256, false}));
}

// Each release that must never become current: refused before the link
// moves, with nothing of it left beside the versions and no mark.
TEST(ProgramSwitch, RefusesAProgramThatCannotRunAndAVersionThatIsNoNumber) {
    struct Case {
        std::string name;
        std::string version;
        std::vector<testing::DevArchiveFile> entries;
        Result<> answer;
        std::string want;
        std::string signed_as = "";
    };
    const Case cases[] = {
        // The document is not signed: an older signed archive offered under
        // a newer number.
        {"an archive signed as another version", "1.0.1", {{"tulv", elf("x"), 0755}}, {},
         "error: 更新包签名里的版本和发布说明写的不一样：Tulv 0.9.0", "0.9.0"},
        {"a link entry extracted as a text file", "1.0.1", {{"tulv", "../../tulv", 0755}}, {},
         "error: 无法切换到新版本：更新包里没有能运行的程序。"},
        {"a program without its executable bit", "1.0.1", {{"tulv", elf("x"), 0644}}, {},
         "error: 无法切换到新版本：更新包里没有能运行的程序。"},
        {"no program at all", "1.0.1", {{"config/service.json", "{}"}}, {},
         "error: 无法切换到新版本：更新包里没有能运行的程序。"},
        {"a program that does not answer its version", "1.0.1", {{"tulv", elf("x"), 0755}},
         fail("程序没有按时结束。"), "error: 无法切换到新版本：程序没有按时结束。"},
        {"a version named like the link", "current", {{"tulv", elf("x"), 0755}}, {},
         "error: 网关给的版本号不合法：current"},
        {"a version that climbs out", "..", {{"tulv", elf("x"), 0755}}, {}, "error: 网关给的版本号不合法：.."},
        {"the running version again", "1.0.0", {{"tulv", elf("x"), 0755}}, {},
         "error: 无法切换到新版本：版本不比现在的新。"},
        {"an older version", "0.9.9", {{"tulv", elf("x"), 0755}}, {}, "error: 无法切换到新版本：版本不比现在的新。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledProgram installed;
        StagedSwitch release(installed, c.version, c.entries, c.signed_as);
        std::vector<std::string> asked;
        EXPECT_EQ(show(release.run(answering(asked, c.answer))), c.want);
        EXPECT_EQ(installed.current_target(), "1.0.0");
        EXPECT_TRUE(fs::is_symlink(installed.program_dir() / "current"));
        EXPECT_EQ(installed.entries(), (std::vector<std::string>{"1.0.0", "current"}));
        EXPECT_FALSE(read_switch_mark(installed.root.path()));
    }
}

// The starts after a switch, as the mark tells them apart: the old
// version's start begins the new one's first start (marked begun, the new
// version then self-managed while `current` still names the old one);
// confirmed, `current` names it; rejected, the release is recorded and never
// begun again; a mark begun by a start that never settled it is spent.
TEST(ProgramSwitch, TheOldVersionBeginsTheFirstStartAndOnlyAConfirmationMovesCurrent) {
    const auto begun = [](const ProgramLayout& layout) {
        const auto mark = begin_first_start(layout);
        return mark ? std::string(*mark ? (*mark)->version : "nothing") : "error: " + mark.error();
    };
    std::vector<std::string> asked;

    InstalledProgram confirmed;
    StagedSwitch second(confirmed, "1.0.2", {{"tulv", elf("new"), 0755}});
    ASSERT_EQ(show(second.run(answering(asked))), "ok");
    const auto new_program = confirmed.program_dir() / "1.0.2/tulv";
    EXPECT_FALSE(self_managed_layout(confirmed.root.path(), new_program));
    ASSERT_EQ(begun(second.layout), "1.0.2");
    const auto trial = self_managed_layout(confirmed.root.path(), new_program);
    ASSERT_TRUE(trial);
    EXPECT_TRUE(on_first_start(*trial));
    EXPECT_FALSE(on_first_start(second.layout));
    EXPECT_EQ(confirmed.current_target(), "1.0.0");
    ASSERT_EQ(show(confirm_first_start(second.layout, *read_switch_mark(confirmed.root.path()))), "ok");
    EXPECT_EQ(confirmed.current_target(), "1.0.2");
    EXPECT_FALSE(read_switch_mark(confirmed.root.path()));
    EXPECT_TRUE(self_managed_layout(confirmed.root.path(), new_program));

    InstalledProgram rejected;
    StagedSwitch release(rejected, "1.0.1", {{"tulv", elf("new"), 0755}});
    ASSERT_EQ(show(release.run(answering(asked))), "ok");
    ASSERT_EQ(begun(release.layout), "1.0.1");
    ASSERT_EQ(show(reject_first_start(release.layout, *read_switch_mark(rejected.root.path()))), "ok");
    EXPECT_EQ(rejected.current_target(), "1.0.0");
    EXPECT_FALSE(read_switch_mark(rejected.root.path()));
    EXPECT_EQ(read_failed_releases(rejected.root.path()),
              (std::vector<FailedRelease>{{"1.0.1", release.staged.sha256}}));
    EXPECT_TRUE(failed_before(read_failed_releases(rejected.root.path()), release.staged.release));
    // The same mark again (a switch cut short and redone): never begun.
    ASSERT_TRUE(write_switch_mark(rejected.root.path(), {"1.0.1", "1.0.0", release.staged.sha256, false}));
    EXPECT_EQ(begun(release.layout), "nothing");
    EXPECT_FALSE(read_switch_mark(rejected.root.path()));

    // Begun, and its watcher killed before it settled: spent and recorded.
    InstalledProgram abandoned;
    StagedSwitch third(abandoned, "1.0.3", {{"tulv", elf("new"), 0755}});
    ASSERT_EQ(show(third.run(answering(asked))), "ok");
    ASSERT_EQ(begun(third.layout), "1.0.3");
    EXPECT_EQ(begun(third.layout), "nothing");
    EXPECT_EQ(abandoned.current_target(), "1.0.0");
    EXPECT_EQ(read_failed_releases(abandoned.root.path()).size(), 1u);

    // Marks that are not this version's switch go without a record.
    struct Case {
        std::string name;
        ProgramSwitchMark mark;
    };
    const Case cases[] = {
        {"another version's switch", {"1.0.4", "0.9.0", "aa", false}},
        {"a folder that holds no program", {"1.0.5", "1.0.0", "aa", false}},
        {"a version that is no newer", {"0.9.0", "1.0.0", "aa", false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledProgram installed;
        fs::create_directories(installed.program_dir() / c.mark.version);
        ASSERT_TRUE(write_switch_mark(installed.root.path(), c.mark));
        EXPECT_EQ(begun(ProgramLayout{installed.program_dir(), "1.0.0"}), "nothing");
        EXPECT_FALSE(read_switch_mark(installed.root.path()));
        EXPECT_TRUE(read_failed_releases(installed.root.path()).empty());
    }
}

TEST(ProgramSwitch, TheStartKeepsTheRunningVersionAndTheOneBeforeIt) {
    InstalledProgram installed;
    const auto program = installed.program_dir();
    for (const auto* name : {"0.8.0", "0.9.0", "0.10.0", "1.0.1", "1.0.0.staging.0190aabbccdd", "current.new.0190ff",
                             "notes", "1.0.0.staging.notours"})
        fs::create_directories(program / name);
    fs::create_directory_symlink("1.0.0", program / "current.new.0190ee");
    clean_program_folder(ProgramLayout{program, "1.0.0"});
    // 0.10.0 is the newest before 1.0.0 (as numbers); a newer folder is one
    // a failed switch left. Names that are not the switch's own stay.
    EXPECT_EQ(installed.entries(),
              (std::vector<std::string>{"0.10.0", "1.0.0", "1.0.0.staging.notours", "current", "notes"}));
    EXPECT_EQ(installed.current_target(), "1.0.0");
}

TEST(ProgramSwitch, TheVersionAnswerIsTheFolderItRunsFrom) {
    struct Case {
        std::optional<fs::path> executable;
        std::string want;
    };
    const Case cases[] = {
        {fs::path("/home/p/.local/share/x/program/1.0.1/tulv"), "1.0.1"},
        {fs::path("/home/p/.local/share/x/program/current/tulv"), "0.1.0"},
        {fs::path("/usr/bin/tulv"), "0.1.0"},
        {std::nullopt, "0.1.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable ? c.executable->string() : "none");
        EXPECT_EQ(answered_version(c.executable, "0.1.0"), c.want);
    }
}

}  // namespace
}  // namespace tulv::components
