#include "settings/commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <string>

#include "app/app.h"
#include "app/contexts.h"
#include "base/runtime.h"
#include "settings/context.h"
#include "settings/player_settings.h"
#include "settings/player_settings_commands.h"
#include "shell/shortcuts.h"
#include "support/command_fixture.h"

namespace tulv::settings {
namespace {

using nlohmann::json;
using tulv::testing::Commands;

TEST(PlayerSettingsCommands, OnlyTheGameWindowSavesAndArgumentsComeFirst) {
    Commands c;
    c.f.shortcuts.register_shortcut(shell::parse_shortcut("Ctrl+Alt+N").value());
    c.f.shortcuts.register_shortcut(shell::parse_shortcut("Ctrl+Alt+X").value());
    const std::string valid = R"({"settings":{"volume":30,"summonShortcut":"ctrl+alt+m","launchAtStartup":true}})";
    EXPECT_EQ(c.answer_with_loop("chat", "save_player_settings", valid), "error: 请在设置窗口修改玩家设置。");
    EXPECT_TRUE(c.answer_with_loop("chat", "save_player_settings", R"({"settings":{"volume":30}})")
                    .starts_with("error: invalid args `settings` for command `save_player_settings`: summonShortcut"));

    const auto saved = c.answer_with_loop("game", "save_player_settings", valid);
    ASSERT_TRUE(saved.starts_with("ok: ")) << saved;
    const auto value = json::parse(saved.substr(4));
    EXPECT_EQ(value["volume"], 30);
    EXPECT_EQ(value["summonShortcut"], "Ctrl+Alt+M");
    // Any window reads the record in force.
    EXPECT_EQ(c.invoke("chat", "get_player_settings"), saved);
    // The summon is handled: its new key is taken and the old one given back.
    EXPECT_EQ(c.f.shortcuts.calls(), (std::vector<std::string>{"register Ctrl+Alt+N", "register Ctrl+Alt+X",
                                                                 "register Ctrl+Alt+M", "unregister Ctrl+Alt+N"}));
    // The file held the record before the answer came.
    const auto file = tulv::testing::read_text(player_settings::player_settings_path(c.f.root.path()));
    EXPECT_EQ(player_settings::read_player_settings(file).value().volume, 30);
}

// What the pool has not written when the program ends is written by the
// exit's flusher: the settings file and the launch-at-login value.
TEST(PlayerSettingsCommands, TheExitFlusherWritesWhatThePoolHasNotYet) {
    Commands c;
    auto& core = c.f.app->core();
    player_settings::PlayerSettings next;
    next.volume = 45;
    next.launch_at_startup = false;
    **core.settings.lock() = next;
    // Queued, but no pool job was started for them.
    player_settings::queue_player_settings_save(core.data_dir, next);
    player_settings_commands::queue_launch_at_startup(false);

    std::promise<void> done;
    auto flush = [](Context* ctx, std::promise<void>* out) -> Task<void> {
        co_await flush_settings_writes(*ctx);
        out->set_value();
    };
    spawn(c.f.runtime.executor(), flush(c.f.app->contexts().settings.get(), &done), "exit_flush");
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    const auto file = tulv::testing::read_text(player_settings::player_settings_path(core.data_dir));
    EXPECT_EQ(player_settings::read_player_settings(file).value(), next);
    EXPECT_EQ(c.f.launch_at_login.calls(), std::vector<bool>{false});
}

}  // namespace
}  // namespace tulv::settings
