// The two background triggers of the permission refresh: the watcher, one
// task per process that looks every 2 s whether a permission card is open
// and then refreshes, and the refresh when a window of the program gains
// focus (at most one every 2 s; the window-event handler keeps that limit).
// Neither looks at what the refresh finds.
#pragma once

#include <chrono>
#include <functional>

#include "base/async.h"

namespace tulv::voice {
struct Context;
}

namespace tulv::voice {

inline constexpr std::chrono::milliseconds kPermissionWatchPeriod{2'000};

struct WatcherInputs {
    std::chrono::milliseconds period = kPermissionWatchPeriod;
    // The refresh; none: `refresh_permissions`.
    std::function<Task<void>(Context&)> refresh;
    // Called after each check with whether it refreshed (tests follow the
    // checks by it).
    std::function<void(bool refreshed)> checked;
};

// Never completes: sleeps a period, counts the open cards, refreshes when
// there is one, and again.
Task<void> permissions_watcher(Context& ctx, WatcherInputs inputs);

// Starts the watcher once, for the rest of the process (the background
// set-up).
void spawn_permissions_watcher(Context& ctx);

// Starts one refresh as a task of its own (the focus trigger).
void spawn_permission_refresh(Context& ctx);

}  // namespace tulv::voice
