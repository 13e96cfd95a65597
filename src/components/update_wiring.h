// What the update flow needs from above the components folder, filled by
// the application at start-up (tests fill their own): the words the release
// endpoint is filled with, where this install runs from, the forced mode's
// window work, the restart conditions that other subsystems own, the away
// test and the exit request. An empty function is a part that does nothing
// (a condition that never holds a restart back).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/async.h"
#include "base/result.h"
#include "base/stopping.h"
#include "components/program_switch.h"

namespace tulv::components {

struct UpdateWiring {
    // The running version and the processor, as the endpoint is filled.
    std::string version;
    std::string arch = "x86_64";
    // The program's own start checks at once and every hour after; tests
    // of other features run without the check.
    bool check_at_start = false;
    // The layout when this install can update itself; none: never staged.
    std::optional<ProgramLayout> layout;
    // Forced mode's own steps (stop the character, close the other windows,
    // hide the pet, open the window "update"), done once the window work
    // ran; the error is the update window's.
    std::function<Task<Result<>>()> forced_windows;
    // The tray shows its "restart" entry.
    std::function<void()> refresh_tray;
    // The first restart condition of the subsystems above that does not
    // hold (a reply speaks, a computer run, a transfer, the screenshot tool,
    // unsent chat text, onboarding ahead), by a short name; none: all hold.
    std::function<std::optional<std::string>()> busy;
    // "screen_locked" or "idle" when the player is away for this long.
    std::function<std::optional<std::string>(std::chrono::seconds limit)> away;
    // Asks the loop to end with status 0.
    std::function<void()> request_exit;
    // The program is on its way out: a check it cut short is no failure.
    // None: never.
    std::optional<Stopping> exiting;
    // The waits of the flow (30 s, the retries, the hour); the runtime's
    // timer unless a test counts them.
    std::function<Task<void>(std::chrono::steady_clock::duration)> sleep;
};

}  // namespace tulv::components
