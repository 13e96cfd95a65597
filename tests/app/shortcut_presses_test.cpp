// The global shortcuts pressed on the fake facility after the setup step has
// grabbed them: the character shown and hidden, the login window before
// sign-in, and the summon, which ends quiet mode and then asks for a turn
// unless one is under way.
#include "app/shortcut_presses.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "shell/config.h"
#include "app/setup.h"
#include "core/state.h"
#include "conversation/conversation.h"
#include "support/app_fixture.h"
#include "support/test_helpers.h"
#include "support/poll.h"

namespace tulv::app::shortcut_presses {
namespace {

using nlohmann::json;
using settings::player_settings::PlayerSettings;

PlayerSettings quiet_for_ever() {
    PlayerSettings settings;
    settings.quiet_until = settings::player_settings::QuietForever{};
    return settings;
}

struct Keys : ::testing::Test {
    Keys() : f(quiet_for_ever()) {}
    void SetUp() override {
        f.app->core().session.set_signed_in(true);
        ASSERT_TRUE(core::change_state(f.app->core(), [](core::AppSnapshot& s) { s.characterId = "rain"; }));
        ASSERT_EQ(tulv::testing::show(setup_app(*f.app)), "ok");
        // After the setup step, which would place a pet window on displays
        // the fake shell does not have.
        auto pet = shell::config::pet_window();
        pet.visible = false;
        ASSERT_TRUE(f.shell.create_window(pet));
    }

    bool press(const char* text) { return f.shortcuts.press(shell::parse_shortcut(text).value()); }
    bool pet_visible() { return f.shell.windows.at("pet").visible; }
    bool wait_for(const std::function<bool()>& done) {
        return tulv::testing::wait_until(done, std::chrono::seconds(10), [this] {
            f.shell.drain_main();
            tulv::testing::sleep_a_little();
        });
    }
    std::vector<json> logged(std::string_view event) {
        log::flush_log();
        std::vector<json> out;
        for (const auto& line : tulv::testing::read_lines(f.root / "work/logs/app.jsonl"))
            if (auto parsed = json::parse(line); parsed["event"] == event) out.push_back(parsed["data"]);
        return out;
    }

    tulv::testing::AppFixture f;
};

TEST_F(Keys, CtrlShiftHHidesAndShowsHer) {
    ASSERT_TRUE(press("Ctrl+Shift+H"));
    EXPECT_TRUE(pet_visible());
    ASSERT_TRUE(press("Ctrl+Shift+H"));
    EXPECT_FALSE(pet_visible());
    EXPECT_FALSE(core::read_state(f.app->core()).value().overlayVisible);
    // Releases never act.
    f.shortcuts.press(shell::parse_shortcut("Ctrl+Shift+H").value(), shell::KeyState::released);
    EXPECT_FALSE(pet_visible());
}

TEST_F(Keys, BeforeSignInEveryKeyOpensTheLoginWindow) {
    f.app->core().session.set_signed_in(false);
    ASSERT_TRUE(press("Ctrl+Shift+Space"));
    EXPECT_TRUE(f.shell.windows.contains("login"));
    EXPECT_FALSE(core::read_state(f.app->core()).value().clickThrough);
    ASSERT_TRUE(press("Ctrl+Shift+H"));
    EXPECT_FALSE(pet_visible());
}

TEST_F(Keys, SummonEndsQuietThenAsksForATurn) {
    auto& conversation = f.app->conversation();
    ASSERT_TRUE(press("Ctrl+Alt+N"));
    EXPECT_TRUE(pet_visible());
    ASSERT_TRUE(wait_for([&] { return conversation.turn_counter().load() == 1; }));
    EXPECT_EQ(f.app->core().settings.lock().value()->quiet_until, std::nullopt);
    EXPECT_FALSE(core::read_state(f.app->core()).value().quiet);
    EXPECT_TRUE(logged("shortcut_failed").empty());
}

TEST_F(Keys, ASummonDuringATurnSaysSheIsBusy) {
    auto& conversation = f.app->conversation();
    conversation.turn_slot().lock().value()->running.trigger = conversation::ReplyTrigger::user;
    ASSERT_TRUE(press("Ctrl+Alt+N"));
    ASSERT_TRUE(wait_for([&] { return !logged("shortcut_failed").empty(); }));
    EXPECT_EQ(logged("shortcut_failed").at(0), (json{{"error", std::string(kBusy)}}));
    // She stays shown and quiet mode stays ended.
    EXPECT_TRUE(pet_visible());
    EXPECT_EQ(f.app->core().settings.lock().value()->quiet_until, std::nullopt);
}

}  // namespace
}  // namespace tulv::app::shortcut_presses
