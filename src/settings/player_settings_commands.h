// The settings page's two commands: read the player settings, and save a
// submitted record. A save is one transaction across the grabbed global
// shortcuts, the launch-at-login entry, the settings file and the record in
// memory, changed in that order: a step that fails undoes the earlier ones
// (the login entry set back, new shortcuts given back, old shortcuts taken
// again), so the old settings stay in force everywhere and the page learns
// why. Only shortcuts whose action is handled are grabbed; the others are
// checked and stored as text. The follow-up steps (quiet mode, tray,
// computer-agent beat, desktop awareness) run once the record is stored; a
// failing quiet mode is the answer, the record staying saved.
//
// The save runs as a task: the shortcut facility is used on the main thread,
// the login entry and the file are written on the blocking pool, and the
// task waits for each; the main thread writes nothing itself. The settings
// lock is held through the file write, so that the record in force is never
// one the file does not hold.
#pragma once

#include <filesystem>
#include <functional>

#include "base/async.h"
#include "base/async_lock.h"
#include "commands/args.h"
#include "commands/call.h"
#include "log/logger.h"
#include "settings/player_settings.h"
#include "settings/shortcut_actions.h"
#include "base/guarded.h"
#include "base/result.h"

namespace tulv::shell {
class GlobalShortcuts;
class Loop;
}  // namespace tulv::shell
namespace tulv::os {
class LaunchAtLogin;
}

namespace tulv::settings::player_settings {

// The settings record as a command argument, by its reading rules.
Result<PlayerSettings> read_argument(const commands::Payload& p, std::string_view command, std::string_view key,
                                     std::type_identity<PlayerSettings>);
constexpr std::string_view argument_type_label(std::type_identity<PlayerSettings>) { return "object (PlayerSettings)"; }

}  // namespace tulv::settings::player_settings

namespace tulv::settings::player_settings_commands {

inline constexpr std::string_view kSaveWindowRefusal = "请在设置窗口修改玩家设置。";
inline constexpr std::string_view kSummonName = "呼唤";
inline constexpr std::string_view kCaptureName = "截图";

// "这个呼唤快捷键不可用，可能已被其他程序占用。请选择另一个组合。"
std::string shortcut_taken_text(std::string_view name);
// "无法替换原呼唤快捷键：" and the facility's description.
std::string shortcut_release_text(std::string_view name, std::string_view error);

// What a stored save brings up to date; skipped when not wired. The router
// hands them to the settings commands (commands/call.h).
using FollowUps = commands::SettingsFollowUps;

struct SaveContext {
    Guarded<settings::player_settings::PlayerSettings>& settings;
    const std::filesystem::path& data_dir;
    // The main loop, where the shortcut facility is used.
    shell::Loop& loop;
    shell::GlobalShortcuts& shortcuts;
    os::LaunchAtLogin& launch_at_login;
    const log::Logger& logger;
    // None: not wired.
    FollowUps* follow_ups;
    // The actions whose keys are grabbed.
    const settings::ShortcutActions& actions;
    // One save at a time, from reading the record in force to storing the
    // new one.
    AsyncLock& save_lock;
    // The blocking pool, where the login entry and the file are written.
    Executor pool;
};

// A copy of the settings in force; "无法读取玩家设置。" when the lock is broken.
Result<settings::player_settings::PlayerSettings> read_player_settings(Guarded<settings::player_settings::PlayerSettings>& settings);

// Saves the submitted record (the caller checked the window). `plugins`,
// `appsScannedAt`, `quietUntil` and `scale` keep the values in force: they
// have their own commands. Answers the saved, normalised record once the
// file holds it, or the failing step's text with the old settings in force.
Task<Result<settings::player_settings::PlayerSettings>> save_player_settings(
    SaveContext context, settings::player_settings::PlayerSettings submitted);

// Queues the launch-at-login value to apply; the latest value wins. Any thread.
void queue_launch_at_startup(bool enable);

// Applies a launch-at-login value still waiting, after a write in progress;
// answers how the last application ended. Blocking: the blocking pool, or
// the exit path.
Result<> flush_launch_at_startup(os::LaunchAtLogin& launch_at_login);

}  // namespace tulv::settings::player_settings_commands
