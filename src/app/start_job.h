// The companion's start job: which window the player sees first after a
// sign-in or the restore at start (the onboarding window while the account's
// basics are missing, the game's community page while no character is
// chosen, else the pet, or the windows that were open before an update
// restart), then the catalogue refresh and the show of the account's
// character as tasks of their own, then the companion tasks of this start
// (`start_attention`), which replace those of the previous start.
//
// `companion_start_job` is a task on the shared runtime; its window work
// runs on the main thread and the task waits for it. The rest is pure.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/async.h"
#include "base/result.h"
#include "shell/shell.h"

namespace tulv::app {
class App;
}

namespace tulv::app::start_job {

inline constexpr std::string_view kOnboarding = "onboarding";
inline constexpr std::string_view kOnboardingPage = "index.html?view=onboarding";
inline constexpr double kOnboardingWidth = 1080;
inline constexpr double kOnboardingHeight = 960;

// The display that holds `point` (its whole area, not only the work area);
// none when no display does.
std::optional<shell::Monitor> monitor_at_point(const std::vector<shell::Monitor>& monitors,
                                               shell::PhysicalPosition point);

// How much the onboarding window shrinks to fit the display's work area
// (logical pixels, less a margin of 24): at most 1, and 1 without a display.
double onboarding_scale(const std::optional<shell::Monitor>& monitor);

// The onboarding window for that display: 1080 by 960 logical pixels times
// the scale, the page zoomed out by the same scale when it is below 1,
// centred in the primary display's work area.
shell::WindowOptions onboarding_window(const std::optional<shell::Monitor>& monitor);

// Where a window of `size` stands centred in the display's work area (its
// top-left corner, physical pixels); none for no display or the primary one,
// where the window is already created centred.
std::optional<shell::PhysicalPosition> onboarding_position(const std::optional<shell::Monitor>& monitor,
                                                           shell::LogicalSize size);

// The job; its failure text goes to the companion start.
Task<Result<>> companion_start_job(App& app);

// Aborts the companion tasks of the previous start and starts this start's.
void start_attention(App& app);

}  // namespace tulv::app::start_job
