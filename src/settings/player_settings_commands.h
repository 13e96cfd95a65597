// The settings page's two commands: read the player settings, and save a
// submitted record. A save is one transaction across the two global
// shortcuts, the launch-at-login entry, the settings file and the record in
// memory: they change in that order, and a step that fails before the
// record is stored undoes the earlier ones (new shortcuts given back, old
// shortcuts taken again, the old launch value and file restored), so the old
// settings stay in force everywhere. Once the record is stored, the follow-up
// steps (quiet mode, tray, computer-agent beat, desktop awareness) run after
// both locks are released; a failing follow-up is logged and the save still
// answers the saved record.
//
// Main thread: the shortcut facility is used there, and the settings lock is
// held through the file write as every settings writer does.
#pragma once

#include <filesystem>
#include <functional>

#include "log/logger.h"
#include "settings/player_settings.h"
#include "base/guarded.h"
#include "base/result.h"

namespace tulv::shell {
class GlobalShortcuts;
}
namespace tulv::os {
class LaunchAtLogin;
}

namespace tulv::settings::player_settings_commands {

inline constexpr std::string_view kSaveWindowRefusal = "请在设置窗口修改玩家设置。";
inline constexpr std::string_view kSummonName = "呼唤";
inline constexpr std::string_view kCaptureName = "截图";

// "这个呼唤快捷键不可用，可能已被其他程序占用。请选择另一个组合。"
std::string shortcut_taken_text(std::string_view name);
// "无法替换原呼唤快捷键：" and the facility's description.
std::string shortcut_release_text(std::string_view name, std::string_view error);

// What a stored save brings up to date; each is skipped when not wired.
struct FollowUps {
    // Brings quiet mode and the companion state in line with the settings and
    // publishes the state.
    std::function<Result<>()> apply_quiet;
    // Refreshes the tray without forcing a rebuild.
    std::function<void()> tray_sync;
    // Wakes the computer-agent beat; `agents_changed` asks it to detect the
    // agents again first.
    std::function<void(bool agents_changed)> wake_computer_beat;
    // Wakes the installed-software scan and the activity tracker.
    std::function<void()> wake_desktop_awareness;
};

struct SaveContext {
    Guarded<settings::player_settings::PlayerSettings>& settings;
    const std::filesystem::path& data_dir;
    shell::GlobalShortcuts& shortcuts;
    os::LaunchAtLogin& launch_at_login;
    const log::Logger& logger;
    const FollowUps& follow_ups;
};

// A copy of the settings in force; "无法读取玩家设置。" when the lock is broken.
Result<settings::player_settings::PlayerSettings> read_player_settings(Guarded<settings::player_settings::PlayerSettings>& settings);

// Saves the submitted record (the caller checked the window). `plugins`,
// `appsScannedAt`, `quietUntil` and `scale` keep the values in force: they
// have their own commands. Answers the saved, normalised record.
Result<settings::player_settings::PlayerSettings> save_player_settings(const SaveContext& context,
                                                             settings::player_settings::PlayerSettings submitted);

}  // namespace tulv::settings::player_settings_commands
