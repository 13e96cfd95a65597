// The program update's wiring and its exit step.
//
// `install_program_update` fills what the update flow needs from the
// application: the running version and layout, forced mode's window work
// (every window but "update" closed, the pet hidden, the update window
// opened), the tray's restart entry, the away test and the exit request.
// `finish_program_update` runs after the loop and the runtime ended: a
// staged release becomes the current program; when the exit was the
// update's restart, the program to start next is returned (the new version
// through `current`, or this one again when the switch failed).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <optional>

#include "app/app.h"

namespace tulv::app {

// `away` is the platform's away test ("screen_locked", "idle" or none).
void install_program_update(App& app, const std::filesystem::path& data_root,
                            std::optional<std::filesystem::path> executable,
                            std::function<std::optional<std::string>(std::chrono::seconds)> away);

// The program to exec, or none: the process just ends.
std::optional<std::filesystem::path> finish_program_update(App& app);

// The tray's "restart": the update's restart when one waits, else a plain end.
void restart_from_tray(App& app);

}  // namespace tulv::app
