// The program update's wiring and its exit step.
//
// `program_update_wiring` makes what the update flow needs from the
// application, while the application is made: the running version and
// layout, forced mode's window work (every window but "update" closed, the
// pet hidden, the update window opened), the tray's restart entry, the
// platform's away test and the exit request.
// `finish_program_update` runs after the loop and the runtime ended: a
// staged release becomes the current program; when the exit was the
// update's restart, the program to start next is returned (`current`, whose
// start tries the new version when the switch went through).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <optional>
#include <vector>

#include "app/app.h"
#include "components/update_wiring.h"

namespace tulv::app {

// The start-up's facts: the running executable (none: no layout, so never
// staged) and whether the check runs at start. The data folder is the
// application's.
components::UpdateWiring program_update_wiring(App& app, const std::optional<std::filesystem::path>& executable,
                                               bool check_at_start);

// The program to exec, or none: the process just ends.
std::optional<std::filesystem::path> finish_program_update(App& app);

// `tulv --version`: true when `arguments` ask only that; the answer is
// printed (the version the program runs as).
bool answer_version_request(const std::vector<std::string>& arguments);

// Once the logger runs, on the primary instance of a self-managed install:
// a start that came back from a new version that failed its first start
// says so, and the program folder is cleaned (not while a new version is
// being tried: its watcher still works in the folder).
void settle_program_folder(const std::filesystem::path& data_root,
                           const std::optional<std::filesystem::path>& executable);

// The program a desktop entry or the autostart entry starts: on a
// self-managed install the `current` link, so that the next version is
// started once the update moved it; else the running program.
std::optional<std::filesystem::path> program_to_start(const std::filesystem::path& data_root,
                                                      const std::optional<std::filesystem::path>& executable);

// Once set up: a watched first start of a new version is confirmed.
void confirm_program_switch();

}  // namespace tulv::app
