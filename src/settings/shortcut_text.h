// Shortcut texts: the player writes a global shortcut as text ("ctrl+alt+n");
// the settings keep it in one normalised form ("Ctrl+Alt+N") so that two
// spellings of one shortcut compare equal. This module is the forgiving
// normaliser the settings validation uses; what it produces must also pass
// the stricter parser that the global-shortcut facility registers from
// (`shell::parse_shortcut`). Pure functions; any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "shell/shortcuts.h"
#include "base/result.h"

namespace tulv::settings::shortcut_text {

// The three fixed global shortcuts of the program, which the player's own
// shortcuts may not take.
inline constexpr std::string_view kClickThroughShortcut = "Ctrl+Shift+Space";
inline constexpr std::string_view kToggleCharacterShortcut = "Ctrl+Shift+H";
inline constexpr std::string_view kToggleChatShortcut = "Ctrl+Shift+Enter";
inline constexpr std::array<std::string_view, 3> kReservedShortcuts = {
    kClickThroughShortcut, kToggleCharacterShortcut, kToggleChatShortcut};

// How the settings' two shortcuts are named at the start of their messages.
inline constexpr std::string_view kSummonLabel = "呼唤快捷键";
inline constexpr std::string_view kCaptureLabel = "截图快捷键";

// Normalises what the player typed. The error is a sentence that begins with
// `label` (for example "呼唤快捷键缺少普通按键。").
Result<std::string> parse_shortcut(std::string_view text, std::string_view label);

// The settings' shortcut texts turned into shortcuts for registration; the
// error names the field ("呼唤快捷键格式不正确。").
Result<shell::Shortcut> parse_summon_shortcut(std::string_view text);
Result<shell::Shortcut> parse_capture_shortcut(std::string_view text);

}  // namespace tulv::settings::shortcut_text
