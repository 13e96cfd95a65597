// The two background triggers of the permission refresh: the watcher, one
// task per process that looks every 2 s whether a permission card is open
// and then refreshes, and the refresh when a window of the program gains
// focus (at most one every 2 s; the window-event handler keeps that limit).
// Neither looks at what the refresh finds.
#pragma once

#include <chrono>
#include <memory>

#include "base/async.h"

namespace tulv::voice {
struct Context;
}

namespace tulv::voice {

inline constexpr std::chrono::milliseconds kPermissionWatchPeriod{2'000};

// What the watcher does at a check that finds a card open, and what it is
// told after each check. The program's runs `refresh_permissions` and is
// told nothing; tests follow the checks by it.
class WatcherSteps {
public:
    virtual ~WatcherSteps() = default;

    virtual Task<void> refresh(Context& ctx) = 0;
    // After each check, with whether it refreshed.
    virtual void checked(bool refreshed) = 0;
};

// Never completes: sleeps `period`, counts the open cards, refreshes when
// there is one, and again. Shared: an aborted watcher may still finish the
// check it is in.
Task<void> permissions_watcher(Context& ctx, std::shared_ptr<WatcherSteps> steps,
                               std::chrono::milliseconds period = kPermissionWatchPeriod);

// Starts the watcher once, for the rest of the process (the background
// set-up).
void spawn_permissions_watcher(Context& ctx);

// Starts one refresh as a task of its own (the focus trigger).
void spawn_permission_refresh(Context& ctx);

}  // namespace tulv::voice
