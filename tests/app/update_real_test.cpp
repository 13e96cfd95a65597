// The program's own update in the real program, as the player meets it: the
// program runs from its own versioned folder (`program/1.0.0/`, started
// through `program/current`) on a desktop of its own, the development
// service offers 1.0.1 (a signed archive holding a copy of the built
// program), and once the release is staged and her window is put away with
// the program's own keys, the program restarts into the new version: the
// link moves, and the new start knows it resumes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/dev_service_updates.h"
#include "support/pet_desktop.h"
#include "support/pet_program.h"
#include "support/self_updating_program.h"
#include "support/poll.h"
#include "support/program.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;

TEST(UpdateReal, TheProgramRestartsIntoTheStagedReleaseOnceHerWindowIsHidden) {
    pet_desktop::Desktop desktop;
    ASSERT_TRUE(desktop.ready());
    auto made = self_updating_program(false);
    ASSERT_TRUE(made) << made.error();
    auto& program = *made->program;
    auto& releases = made->releases;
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
    ASSERT_TRUE(desktop.press("ctrl+shift+h"));
    ASSERT_TRUE(wait_until([&] { return !program.logged("app", "update_restart").empty(); }, 120s));
    EXPECT_EQ(program.logged("app", "update_restart")[0]["data"]["reason"], "hidden");

    // The same process, now the new version through the moved link.
    ASSERT_TRUE(wait_until([&] { return program.logged("app", "startup").size() == 2; }, 180s));
    EXPECT_EQ(std::filesystem::read_symlink(link), "1.0.1");
    EXPECT_EQ(program.logged("app", "startup")[1]["data"]["resumed"], true);
    // The new version asked again and was told there is nothing newer.
    EXPECT_TRUE(wait_until([&] { return releases->checks().size() >= 2; }, 60s));
    EXPECT_TRUE(releases->checks().back().ends_with("&version=1.0.1"));
    EXPECT_EQ(releases->archive_requests(), 1);
}

}  // namespace
}  // namespace tulv::testing
