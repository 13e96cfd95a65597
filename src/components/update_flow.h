// The update flow: one attempt from the check to the restart. In normal
// mode a release is staged quietly, the game window is told, and the flow
// waits (30 s at a time) for a moment when a restart disturbs nobody; in
// forced mode the update window follows every step, a failure is tried
// again after 3 s and 10 s, and the restart comes at once.
//
// The start-up check (4 s) runs once and starts the hourly loop; the update
// window's retry starts a forced flow. Only one flow runs at a time. The
// restart (`relaunch_for_update`) records the windows that show (except in
// forced mode), marks the exit as the update's and asks the loop to end; the
// exit then switches the program folder (program_switch.h) and starts the
// new version. All of it runs as tasks on the runtime; window questions go
// to the main thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "components/release.h"

namespace tulv::components {

struct Context;

inline constexpr std::string_view kNoNewerOnRetry = "重试时网关没有可换的版本。";
inline constexpr std::string_view kStartupCheckTimeout = "启动检查更新超时。";
inline constexpr std::string_view kNothingStaged = "没有已装好的新版本。";
inline constexpr std::string_view kCannotReadUpdate = "无法读取更新状态。";
inline constexpr std::string_view kUpdateReadyEvent = "update-ready";
inline constexpr std::chrono::seconds kStartupCheckLimit{4};
inline constexpr std::chrono::seconds kRestartLook{30};
inline constexpr std::chrono::seconds kAwayLimit{600};
inline constexpr std::chrono::seconds kUpdateCheckPeriod{3600};

// True when a release was staged and the flow then restarted or gave way to
// a forced update; false otherwise (also when another flow runs).
Task<bool> run_update(Context& ctx, std::optional<Release> release, bool urgent);

// The first restart condition that does not hold, by a short name ("signed
// out", "onboarding", "window film", "reply", or the wiring's own name);
// none when a restart would disturb nobody.
Task<std::optional<std::string>> restart_blocker(Context& ctx);

// The restart for `reason` ("urgent", "screen_locked", "idle", "hidden",
// "nav", "tray").
Task<void> relaunch_for_update(Context& ctx, std::string reason);

Task<void> startup_update_check(Context& ctx);
Task<void> hourly_update_loop(Context& ctx, std::optional<Release> first);
// Starts a forced flow that checks afresh, as its own task.
void spawn_update_retry(Context& ctx);

}  // namespace tulv::components
