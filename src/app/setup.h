// The start-up steps around the event loop. `log_start_mark` runs before the
// loop: it logs `startup` with what the application read of the relaunch
// file when it was made (a small read, done before the main thread is
// marked). `setup_app` runs on the main thread
// once the loop has started and does no file work there: it grabs the
// global shortcuts whose actions have handlers (failures become warnings in
// the companion state), creates the tray icon, listens for deep links and
// starts the background work; applying launch at login and registering the
// URL scheme go to the blocking pool, where a failure is logged and the
// program goes on. An error of `setup_app` ends the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "base/result.h"
#include "settings/shortcut_actions.h"

namespace tulv::app {

struct ShortcutRow {
    std::string text;
    std::string label;
    std::string description;
    settings::ShortcutAction action;
};

// The five global shortcuts in their fixed order: the three of the program,
// then the player's summon and capture shortcuts.
std::vector<ShortcutRow> shortcut_table(const settings::player_settings::PlayerSettings& settings);

std::string shortcut_warning(const ShortcutRow& row);

// Before the loop: logs `startup`, saying whether this start resumes one
// that the relaunch file describes.
void log_start_mark(App& app);

// Main thread: grabs the keys of the actions `actions` handles, as
// `settings` name them, and routes their presses to `actions` (a press
// before sign-in opens the login window instead). The warnings of keys that
// could not be taken, in the table's order. `actions` outlives the grabs.
std::vector<std::string> install_shortcuts(App& app, const settings::player_settings::PlayerSettings& settings,
                                           settings::ShortcutActions& actions);

// On the main thread once the loop runs; `actions` decides which keys are
// grabbed. Without it: the program's own (app/companion_calls.h).
Result<> setup_app(App& app, settings::ShortcutActions& actions);
Result<> setup_app(App& app);

// The blocking start-up writes that `setup_app` hands to the blocking pool:
// launch at login as the settings say, and the URL scheme. Failures are
// logged (`startup_setting_failed`, `url_scheme_failed`), and the end as
// `start_up_files_applied`.
void apply_start_up_files(App& app);

}  // namespace tulv::app
