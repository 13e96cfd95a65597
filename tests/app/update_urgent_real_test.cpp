// An urgent release in the real program: started from its own versioned
// folder and not signed in yet, the program finds 1.0.1 marked urgent at
// the development service, and the small update window takes the screen
// over, following the download (held at the service until the window was
// seen), before the program restarts into the new version through the moved
// link, recording no windows for the next start. While the window shows, the
// keys that summon her or open the chat only bring it forward. The window's
// picture is kept under $TULV_SHOTS_DIR when set.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "support/dev_service_updates.h"
#include "support/pet_desktop.h"
#include "support/pet_program.h"
#include "support/self_updating_program.h"
#include "support/pet_stage.h"
#include "support/poll.h"
#include "support/program.h"
#include "shell/config.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;

TEST(UpdateUrgentReal, TheUpdateWindowShowsTheDownloadBeforeTheRestart) {
    pet_desktop::Desktop desktop;
    ASSERT_TRUE(desktop.ready());
    auto made = self_updating_program(true);
    ASSERT_TRUE(made) << made.error();
    auto& program = *made->program;
    auto& releases = made->releases;
    // The download stays in its first step until the window was seen.
    releases->hold_archive();
    // Nobody signs in: the update comes first.
    program.wait_for_sign_in = false;
    const auto started = program.start();
    ASSERT_TRUE(started) << started.error();

    ASSERT_TRUE(wait_until([&] { return releases->archive_requests() == 1; }, 120s)) << program.events();
    // The program's only window on the screen: the update window, 580 x 440,
    // once its page painted its card, with the desktop showing around it
    // (before that the web view fills the whole window).
    std::optional<pet_desktop::Box> shown;
    const bool painted = wait_until(
        [&] {
            const auto window = desktop.window("Tulv", program.pid());
            if (!window || window->second.width != 580 || window->second.height != 440) return false;
            shown = window->second;
            const auto card = desktop.grab(*shown).drawn_bounds();
            return card && card->width < shown->width && card->height < shown->height;
        },
        120s);
    ASSERT_TRUE(painted) << program.events();
    keep_shot(desktop.grab(*shown), "update-window-downloading");
    EXPECT_TRUE(program.logged("app", "update_restart").empty());

    // Her summon key and the chat's key, one after the other: each brings
    // the update window forward, and neither she nor the chat comes up.
    struct Key {
        const char* name;
        const char* keys;
    };
    for (const Key key : {Key{"summon", "ctrl+alt+n"}, Key{"chat", "ctrl+shift+Return"}}) {
        SCOPED_TRACE(key.name);
        const auto pressed = program.logged("app", "shortcut_pressed").size();
        const auto forward = program.logged("app", "update_window_focused").size();
        ASSERT_TRUE(desktop.press(key.keys));
        ASSERT_TRUE(wait_until([&] { return program.logged("app", "update_window_focused").size() > forward; }, 60s))
            << program.events();
        EXPECT_EQ(program.logged("app", "shortcut_pressed").size(), pressed + 1);
        EXPECT_FALSE(desktop.window(shell::config::kPetWindowTitle, program.pid()));
        const auto window = desktop.window("Tulv", program.pid());
        ASSERT_TRUE(window);
        EXPECT_EQ(window->second.width, shown->width);
        EXPECT_EQ(window->second.height, shown->height);
    }
    EXPECT_TRUE(program.logged("app", "update_failed").empty()) << program.events();

    // Downloaded, checked and staged: the restart comes at once, with no
    // windows recorded for the next start.
    releases->open_archive();
    ASSERT_TRUE(wait_until([&] { return !program.logged("app", "update_restart").empty(); }, 180s)) << program.events();
    EXPECT_EQ(program.logged("app", "update_restart")[0]["data"]["reason"], "urgent");
    EXPECT_EQ(program.logged("app", "update_installed")[0]["data"],
              (nlohmann::json{{"version", "1.0.1"}, {"urgent", true}}));
    ASSERT_TRUE(wait_until([&] { return program.logged("app", "startup").size() == 2; }, 180s)) << program.events();
    // The link moves once the new version confirmed its first start.
    ASSERT_TRUE(wait_until(
        [&] { return std::filesystem::read_symlink(program.data_root() / "program/current") == "1.0.1"; }, 120s))
        << program.events();
    EXPECT_FALSE(std::filesystem::exists(program.data_root() / "work/app/relaunch.json"));
    EXPECT_EQ(releases->archive_requests(), 1);
}

}  // namespace
}  // namespace tulv::testing
