// Forced mode in the application: when an urgent release takes over, the
// windows with an ending of their own end that way (the entrance ends, the
// film window is asked to close, the screenshot tool drops its session),
// every other window but the hidden pet goes, and the update window shows;
// from then on every window opener (the login, onboarding and game windows,
// the tray's entries, the global shortcuts) brings the update window forward
// instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>

#include "account/context.h"
#include "account/login_window.h"
#include "app/program_update.h"
#include "app/setup.h"
#include "app/start_job.h"
#include "characters/entrance_state.h"
#include "components/components.h"
#include "components/context.h"
#include "components/update_staging.h"
#include "core/state.h"
#include "game/context.h"
#include "game/game_window.h"
#include "shell/config.h"
#include "support/app_fixture.h"
#include "support/test_helpers.h"
#include "tray/tray_actions.h"
#include "tray/context.h"

namespace tulv::app {
namespace {

using nlohmann::json;

struct ForcedUpdate : ::testing::Test {
    void SetUp() override {
        f.app->core().session.set_signed_in(true);
        ASSERT_EQ(tulv::testing::show(setup_app(*f.app)), "ok");
        // After the setup step, which would place a pet window on displays
        // the fake shell does not have.
        ASSERT_TRUE(f.shell.create_window(shell::config::pet_window()));
        ASSERT_TRUE(core::change_state(f.app->core(), [](core::AppSnapshot& s) { s.overlayVisible = true; }));
    }

    components::Context& components() { return *f.app->contexts().components; }
    // Forced mode as the update's task opens it, this thread standing in for
    // the main loop that does the window work.
    std::string open_forced() {
        auto opened = boost::asio::co_spawn(f.runtime.executor(), components::open_forced_update(components()),
                                            boost::asio::use_future);
        while (opened.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) f.shell.drain_main();
        f.shell.drain_main();
        return tulv::testing::show(opened.get());
    }
    std::vector<std::string> labels() {
        auto out = f.shell.window_labels();
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> calls_on(std::string_view label) {
        std::vector<std::string> out;
        for (const auto& call : f.shell.calls)
            if (call.ends_with(" " + std::string(label))) out.push_back(call);
        return out;
    }
    // The update wiring as the start-up makes it, on an install that does
    // not manage itself.
    tulv::testing::AppFixture f{{}, {}, {}, [](Runtime&) {
                                    Parts parts;
                                    parts.update_wiring = [](App& app) { return program_update_wiring(app, std::nullopt, false); };
                                    return parts;
                                }};
};

TEST_F(ForcedUpdate, TheOtherWindowsEndTheirOwnWayAndOnlyTheHiddenPetAndTheUpdateWindowStay) {
    for (const auto* label : {"chat", "game", "film", "capture-1", "capture-2", "entrance-7"})
        ASSERT_TRUE(f.shell.create_window(tulv::testing::named_window(label)));
    f.app->core().capture_in_progress = true;
    characters::entrance::EntranceRun entrance;
    entrance.id = 7;
    **f.app->entrance().current().lock() = entrance;
    f.app->entrance().set_holding(true);
    ASSERT_TRUE(core::change_state(f.app->core(), [](core::AppSnapshot& s) {
        s.chatOpen = true;
        s.action_id = "wave";
    }));
    const auto before = core::read_state(f.app->core()).value().revision;
    f.shell.calls.clear();

    ASSERT_EQ(open_forced(), "ok");

    EXPECT_EQ(labels(), (std::vector<std::string>{"pet", "update"}));
    EXPECT_FALSE(f.shell.windows.at("pet").visible);
    EXPECT_EQ(calls_on("pet"), (std::vector<std::string>{"hide pet"}));
    // She and the chat count as put away, her action ended, and the state
    // went out again.
    const auto after = core::read_state(f.app->core()).value();
    EXPECT_FALSE(after.overlayVisible);
    EXPECT_FALSE(after.chatOpen);
    EXPECT_FALSE(after.action_id);
    EXPECT_GT(after.revision, before);
    // The film and entrance windows were asked to close, as their own
    // endings do; the screenshot tool's session ended with its windows.
    EXPECT_EQ(calls_on("film"), (std::vector<std::string>{"close film"}));
    EXPECT_EQ(calls_on("entrance-7"), (std::vector<std::string>{"close entrance-7"}));
    EXPECT_FALSE(f.app->core().capture_in_progress.load());
    // The entrance ended: no longer current, the pet no longer held back.
    EXPECT_FALSE(**f.app->entrance().current().lock());
    EXPECT_FALSE(f.app->entrance().holding());
    for (const auto* label : {"chat", "game", "capture-1", "capture-2"})
        EXPECT_EQ(calls_on(label), (std::vector<std::string>{"destroy " + std::string(label)})) << label;
    const auto& update = f.shell.windows.at("update").options;
    EXPECT_EQ(update.url, "index.html?view=update");
    EXPECT_EQ(update.size.width, 580);
    EXPECT_EQ(update.size.height, 440);
    EXPECT_TRUE(update.transparent);
    EXPECT_FALSE(update.always_on_top);
    EXPECT_TRUE(f.logged("update_failed").empty());
}

// Each opener, once forced mode began, with the update window put away:
// the update window comes back (shown, restored, focused) and the opener's
// own window does not appear.
TEST_F(ForcedUpdate, EveryWindowOpenerBringsTheUpdateWindowForwardInstead) {
    ASSERT_EQ(open_forced(), "ok");
    ASSERT_EQ(labels(), (std::vector<std::string>{"pet", "update"}));
    struct Case {
        std::string name;
        std::function<void()> open;
        // The companion's start stands aside without a word.
        bool focuses = true;
    };
    const Case cases[] = {
        {"the login window", [&] { (void)account::login_window::open_login_window(*f.app->contexts().account); }},
        {"the game window",
         [&] {
             (void)game::open_game_window(f.shell, f.shell, f.app->contexts().game->update_window, "settings",
                                          std::nullopt);
         }},
        {"the companion's start (onboarding or pet window)",
         [&] {
             auto job = boost::asio::co_spawn(f.runtime.executor(), start_job::companion_start_job(*f.app),
                                              boost::asio::use_future);
             EXPECT_EQ(tulv::testing::show(job.get()), "ok");
         },
         false},
        {"the tray's toggle", [&] { tray::on_tray_menu(*f.app->contexts().tray, "toggle"); }},
        {"the tray's settings", [&] { tray::on_tray_menu(*f.app->contexts().tray, "settings"); }},
        {"the tray's restart", [&] { tray::on_tray_menu(*f.app->contexts().tray, "restart"); }},
        {"a global shortcut", [&] { ASSERT_TRUE(f.shortcuts.press(shell::parse_shortcut("Ctrl+Shift+H").value())); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(f.shell.minimize("update"));
        ASSERT_TRUE(f.shell.hide("update"));
        f.shell.calls.clear();
        c.open();
        f.shell.drain_main();
        EXPECT_EQ(labels(), (std::vector<std::string>{"pet", "update"}));
        if (c.focuses) {
            EXPECT_EQ(calls_on("update"), (std::vector<std::string>{"show update", "unminimize update", "focus update"}));
        } else {
            // Not "no calls at all": the hidden pet's pointer poller keeps its
            // own clock and may land in any case's drain.
            EXPECT_EQ(calls_on("update"), std::vector<std::string>{});
        }
        EXPECT_FALSE(f.shell.windows.at("pet").visible);
    }
    EXPECT_FALSE(components().components.update().restart_requested.load());
    EXPECT_TRUE(f.logged("update_failed").empty());
}

// The update window that cannot open is the update's own failure: the
// attempt ends with it (and is tried again as any failure is), instead of
// a forced mode nobody can see.
TEST_F(ForcedUpdate, AnUpdateWindowThatCannotOpenFailsTheForcedUpdate) {
    f.shell.fail_next("create_window", "不能建窗口。");
    EXPECT_EQ(open_forced(), "error: 无法打开强制更新窗口：不能建窗口。");
    EXPECT_EQ(labels(), (std::vector<std::string>{"pet"}));
    EXPECT_TRUE(components().components.update().installing.load());
    EXPECT_FALSE(components().components.update().progress.lock().value()->has_value());
}

TEST_F(ForcedUpdate, AnUpdateWindowThatCannotComeForwardIsLogged) {
    components().components.update().installing = true;
    f.shell.fail_next("create_window", "不能建窗口。");
    tray::on_tray_menu(*f.app->contexts().tray, "toggle");
    EXPECT_EQ(labels(), (std::vector<std::string>{"pet"}));
    EXPECT_EQ(f.logged("update_failed"), (std::vector<json>{json{{"error", "无法聚焦强制更新窗口：不能建窗口。"}}}));
}

}  // namespace
}  // namespace tulv::app
