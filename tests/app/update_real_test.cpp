// The program's own update in the real program, as the player meets it: the
// program runs from its own versioned folder (`program/1.0.0/`, started
// through `program/current`) on a desktop of its own, the development
// service offers 1.0.1 (a signed archive holding a copy of the built
// program), and once the release is staged and her window is put away with
// the program's own keys, the program restarts into the new version: the
// link moves, and the new start knows it resumes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/dev_service_updates.h"
#include "support/pet_desktop.h"
#include "support/pet_program.h"
#include "support/pet_stage.h"
#include "shell/config.h"
#include "support/self_updating_program.h"
#include "support/poll.h"
#include "support/program.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;

// The program at 1.0.0 on a desktop of its own, its service offering the
// built program as 1.0.1 until a test publishes another release.
class UpdateReal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.ready());
        auto made = self_updating_program(false);
        ASSERT_TRUE(made) << made.error();
        installed = std::move(*made);
    }

    // Ctrl+Shift+H once she is on the screen. A first start signs in
    // through the login window, and her window shows once the sign-in
    // completes, which may come after the release is staged: a key pressed
    // before would be undone by her showing.
    ::testing::AssertionResult put_her_away(PetProgram& program) {
        if (!wait_until([&] { return desktop.window(shell::config::kPetWindowTitle, program.pid()).has_value(); }, 90s))
            return ::testing::AssertionFailure() << "she never showed; events: " << program.events();
        if (!desktop.press("ctrl+shift+h")) return ::testing::AssertionFailure() << "xdotool failed";
        return ::testing::AssertionSuccess();
    }

    pet_desktop::Desktop desktop;
    SelfUpdatingProgram installed;
};

TEST_F(UpdateReal, TheProgramRestartsIntoTheStagedReleaseOnceHerWindowIsHidden) {
    auto& program = *installed.program;
    auto& releases = installed.releases;
    const auto started = program.start();
    ASSERT_TRUE(started) << started.error();

    // Staged quietly, and told to the game window's side.
    ASSERT_TRUE(wait_until([&] { return !program.logged("app", "update_installed").empty(); }, 180s));
    EXPECT_EQ(program.logged("app", "update_installed")[0]["data"],
              (nlohmann::json{{"version", "1.0.1"}, {"urgent", false}}));
    const auto link = program.data_root() / "program/current";
    EXPECT_EQ(std::filesystem::read_symlink(link), "1.0.0");

    // Her window put away: at the flow's next look (every 30 s) nothing
    // shows and nobody is disturbed.
    ASSERT_TRUE(put_her_away(program));
    ASSERT_TRUE(wait_until([&] { return !program.logged("app", "update_restart").empty(); }, 120s)) << program.events();
    EXPECT_EQ(program.logged("app", "update_restart")[0]["data"]["reason"], "hidden");

    // The same process, now the new version; the link moves once it
    // confirmed its first start.
    ASSERT_TRUE(wait_until([&] { return program.logged("app", "startup").size() == 2; }, 180s));
    ASSERT_TRUE(wait_until([&] { return std::filesystem::read_symlink(link) == "1.0.1"; }, 120s)) << program.events();
    EXPECT_EQ(program.logged("app", "startup")[1]["data"]["resumed"], true);
    // The new version asked again; the service still offers 1.0.1, which
    // is no newer than itself: nothing is staged, and the switch holds.
    ASSERT_TRUE(program.wait_logged("app", "update_not_newer", 60s)) << program.events();
    EXPECT_EQ(program.logged("app", "update_not_newer")[0]["data"],
              (nlohmann::json{{"version", "1.0.1"}, {"running", "1.0.1"}}));
    EXPECT_TRUE(releases->checks().back().ends_with("&version=1.0.1"));
    EXPECT_EQ(releases->archive_requests(), 1);
    EXPECT_EQ(program.logged("app", "update_installed").size(), 1u);
    EXPECT_TRUE(wait_until([&] { return !std::filesystem::exists(program.data_root() / "work/app/program_switch.json"); }, 60s));
}

// A signed release whose program cannot run (a link entry that arrived as a
// 9-byte text file marked executable): staged, and refused at the exit's
// switch before `current` moves. She starts again on her old version, the
// release is never tried again, and nothing restarts once more. The start
// also clears what earlier updates left: versions beyond the one before
// the running one, a staging folder and a fresh link a crash left behind.
TEST_F(UpdateReal, ABrokenReleaseIsTriedOnceAndSheStartsOnTheOldVersion) {
    auto& program = *installed.program;
    auto& releases = installed.releases;
    const auto folder = program.data_root() / "program";
    for (const auto* old : {"0.8.0", "0.9.0", "1.0.0.staging.0190aabbccddeeff"})
        std::filesystem::create_directories(folder / old);
    std::filesystem::create_directory_symlink("1.0.0", folder / "current.new.0190aabbccddeeff");
    const auto work = std::filesystem::temp_directory_path() / ("tulv-broken-release-" + std::to_string(::getpid()));
    auto broken = make_dev_archive(work, {{"tulv", "../x/tulv", 0755}, {"config/service.json", "{}"}});
    std::filesystem::remove_all(work);
    ASSERT_TRUE(broken) << broken.error();
    releases->publish("1.0.1", *broken);
    const auto started = program.start();
    ASSERT_TRUE(started) << started.error();

    ASSERT_TRUE(wait_until([&] { return !program.logged("app", "update_installed").empty(); }, 180s))
        << program.events();
    // The leftovers went at this start.
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) entries.push_back(entry.path().filename());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"0.9.0", "1.0.0", "current"}));

    ASSERT_TRUE(put_her_away(program));
    ASSERT_TRUE(wait_until([&] { return !program.logged("app", "update_restart").empty(); }, 120s)) << program.events();
    ASSERT_TRUE(wait_until([&] { return program.logged("app", "startup").size() == 2; }, 180s)) << program.events();
    EXPECT_EQ(std::filesystem::read_symlink(folder / "current"), "1.0.0");
    // The second start meets the same release, says once that it failed,
    // and stages nothing: no second restart follows.
    ASSERT_TRUE(wait_until(
        [&] {
            for (const auto& line : program.logged("app", "update_failed"))
                if (line["data"]["error"] == "上次没能换到这个版本，等更新的版本：1.0.1") return true;
            return false;
        },
        120s))
        << program.events();
    std::vector<std::string> failures;
    for (const auto& line : program.logged("app", "update_failed")) failures.push_back(line["data"]["error"]);
    EXPECT_EQ(failures, (std::vector<std::string>{"无法切换到新版本：更新包里没有能运行的程序。",
                                                  "上次没能换到这个版本，等更新的版本：1.0.1"}));
    EXPECT_EQ(program.logged("app", "update_installed").size(), 1u);
    EXPECT_EQ(releases->archive_requests(), 1);
    EXPECT_EQ(program.logged("app", "startup").size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(program.data_root() / "work/app/failed_releases.json"));
    // She is there on the old version when called back (once this start
    // restored the saved sign-in, as only a second start does).
    ASSERT_TRUE(program.wait_logged("app", "session_restore_verified", 120s)) << program.events();
    ASSERT_TRUE(desktop.press("ctrl+shift+h"));
    std::optional<pet_desktop::Box> pet;
    ASSERT_TRUE(wait_until(
        [&] {
            // Once her first frame is drawn in it, not merely mapped.
            const auto window = desktop.window(shell::config::kPetWindowTitle, program.pid());
            if (!window || !desktop.grab(window->second).drawn_bounds()) return false;
            pet = window->second;
            return true;
        },
        120s))
        << program.events();
    keep_shot(desktop.grab(*pet), "update-broken-release-old-version");
}

// A signed release older than the running version, urgent even: never
// downloaded, no forced mode, said once; the program runs on as it is.
TEST_F(UpdateReal, AnOlderSignedReleaseIsNeverStaged) {
    auto& program = *installed.program;
    auto& releases = installed.releases;
    ASSERT_TRUE(publish_program_release(*releases, program.service().url(), "0.9.0", program_path().string(), true));
    const auto started = program.start();
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(program.wait_logged("app", "update_not_newer", 120s)) << program.events();
    EXPECT_EQ(program.logged("app", "update_not_newer")[0]["data"],
              (nlohmann::json{{"version", "0.9.0"}, {"running", "1.0.0"}}));
    EXPECT_EQ(releases->archive_requests(), 0);
    EXPECT_TRUE(program.logged("app", "update_installed").empty());
    EXPECT_TRUE(program.logged("app", "update_window_focused").empty());
    EXPECT_FALSE(std::filesystem::exists(program.data_root() / "work/app/update"));
    EXPECT_EQ(std::filesystem::read_symlink(program.data_root() / "program/current"), "1.0.0");
}

}  // namespace
}  // namespace tulv::testing
