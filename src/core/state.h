// The one way the companion state changes: lock, change, refresh the idle
// choice, raise the revision, copy, unlock, publish. The publication first
// lets the playback's background tasks catch up with the state, then logs `state_changed` when the
// state's summary differs from the last one logged, sends the copy to every
// window as `app-state` and queues an unforced tray refresh. Any thread;
// never call it while holding the state lock (the lock is not re-entrant).
//
// The steps that belong to higher parts (the idle choice and the playback of
// characters, the windows of the shell, the tray of the application) are the
// record's `StateSteps`, which the application hands it at start-up.
#pragma once

#include <functional>

#include "base/result.h"
#include "core/core.h"
#include "core/snapshot.h"

namespace tulv::core {

inline constexpr std::string_view kStateUpdateError = "无法更新陪伴状态。";
inline constexpr std::string_view kStateReadError = "无法读取陪伴状态。";
inline constexpr std::string_view kSnapshotReadError = "读取状态失败。";
inline constexpr std::string_view kAppStateEvent = "app-state";

// Applies `change` under the state lock and publishes the result; answers the
// published copy. A broken lock changes and publishes nothing.
Result<AppSnapshot> change_state(AppCore& core, const std::function<void(AppSnapshot&)>& change);

// Publishes a copy made by a change: `state_changed` when the summary
// differs from the last logged one, then `app-state` to every window, then
// a tray refresh queued onto the main thread (also when the emit failed).
// Failures are logged, never returned.
void emit_app_state(AppCore& core, const AppSnapshot& copy);

// A copy of the current state (the `get_snapshot` command's answer).
Result<AppSnapshot> read_state(AppCore& core);

}  // namespace tulv::core
