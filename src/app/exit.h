// The end of the program, on the main thread when the event loop ends: the
// stop flag, windows and tray hidden, kept tasks aborted, a bounded final
// flush, the `shutdown` log line. Later subsystems add their step here in its
// place in that order (voice, computer runs, the reply pipeline, a waiting
// update). Last, the runtime stops, so that the process never ends while a
// task of ours still runs.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "base/async.h"
#include "app/app.h"

namespace tulv::app {

inline constexpr std::chrono::milliseconds kFlushLimit{4'000};

// One last piece of work that exit waits for (activity, analytics, log upload).
using Flusher = std::function<Task<void>()>;

// Runs the flushers together on the runtime and blocks the calling thread
// until all have finished or `limit` has passed; those still running then are
// aborted. Never throws.
void shutdown_flush(App& app, std::vector<Flusher> flushers, std::chrono::milliseconds limit = kFlushLimit);

// The flushers of the subsystems that exist.
std::vector<Flusher> exit_flushers(App& app);

void on_exit(App& app);

// The exit event as the shell delivers it when the loop has ended: `on_exit`,
// the reply pipeline cancelled, then the runtime stopped (every task aborted
// and waited for, at most `kStopLimit`; its threads joined). After it no
// thread of ours runs but the media server's, which the shell stops next:
// a stream route may wait on a task, so the tasks end first.
void exit_event(App& app);

}  // namespace tulv::app
