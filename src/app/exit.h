// The end of the program, on the main thread when the event loop ends: the
// stop flag, windows and tray hidden, kept tasks aborted, a bounded final
// flush, the `shutdown` log line. Later subsystems add their step here in its
// place in that order (voice, computer runs, the reply pipeline, a waiting
// update).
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

}  // namespace tulv::app
