// What the update flow needs from above the components folder, given by
// the application at start-up (tests give their own): the words the release
// endpoint is filled with and where this install runs from, and as
// `UpdateSteps` the forced mode's window work, the restart conditions that
// other subsystems own, the away test and the exit request.
// `BlankUpdateSteps` does none of them (no condition ever holds a restart
// back) and waits on the runtime's timer.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/async.h"
#include "base/result.h"
#include "base/stopping.h"
#include "components/program_switch.h"

namespace tulv::components {

class UpdateSteps {
public:
    virtual ~UpdateSteps() = default;
    // Forced mode's own steps (stop the character, close the other windows,
    // hide the pet, open the window "update"), done once the window work
    // ran; the error is the update window's.
    virtual Task<Result<>> forced_windows() = 0;
    // The tray shows its "restart" entry.
    virtual void refresh_tray() = 0;
    // The first restart condition of the subsystems above that does not
    // hold (a reply speaks, a computer run, a transfer, the screenshot tool,
    // unsent chat text, onboarding ahead), by a short name; none: all hold.
    virtual std::optional<std::string> busy() = 0;
    // "screen_locked" or "idle" when the player is away for this long.
    virtual std::optional<std::string> away(std::chrono::seconds limit) = 0;
    // Asks the loop to end with status 0.
    virtual void request_exit() = 0;
    // The waits of the flow (30 s, the retries, the hour).
    virtual Task<void> sleep(std::chrono::steady_clock::duration duration) = 0;
};

class BlankUpdateSteps : public UpdateSteps {
public:
    Task<Result<>> forced_windows() override;
    void refresh_tray() override {}
    std::optional<std::string> busy() override { return std::nullopt; }
    std::optional<std::string> away(std::chrono::seconds) override { return std::nullopt; }
    void request_exit() override {}
    Task<void> sleep(std::chrono::steady_clock::duration duration) override;
};

struct UpdateWiring {
    // The running version and the processor, as the endpoint is filled.
    std::string version;
    std::string arch = "x86_64";
    // The program's own start checks at once and every hour after; tests
    // of other features run without the check.
    bool check_at_start = false;
    // The layout when this install can update itself; none: never staged.
    std::optional<ProgramLayout> layout;
    // The program is on its way out: a check it cut short is no failure.
    // None: never.
    std::optional<Stopping> exiting;
    // Shared: a task may still call one while a test's fixture goes.
    std::shared_ptr<UpdateSteps> steps = std::make_shared<BlankUpdateSteps>();
};

}  // namespace tulv::components
