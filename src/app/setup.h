// The one-time setup step, run on the main thread when the event loop has
// started: it consumes the relaunch file, logs `startup`, applies launch at
// login, registers the global shortcuts (warnings go into the companion
// state), creates the tray icon, registers the URL scheme, listens for deep
// links and starts the background work. An error ends the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "base/result.h"

namespace tulv::app {

struct ShortcutRow {
    std::string text;
    std::string label;
    std::string description;
};

// The five global shortcuts in their fixed order: the three of the program,
// then the player's summon and capture shortcuts.
std::vector<ShortcutRow> shortcut_table(const settings::player_settings::PlayerSettings& settings);

std::string shortcut_warning(const ShortcutRow& row);

inline constexpr std::string_view kTrayId = "tulv";

Result<> setup_app(App& app);

}  // namespace tulv::app
