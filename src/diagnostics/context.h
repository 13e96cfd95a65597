// What diagnostics's commands and tasks receive from the application: exactly the
// parts they use, made once at start-up (app/contexts.cpp) and alive until
// the program ends. A command takes it with `call.context<diagnostics::Context>()`.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/async.h"
#include "base/result.h"
#include "base/runtime.h"
#include "diagnostics/analytics.h"
#include "diagnostics/delivery_reports.h"
#include "diagnostics/perf.h"
#include "log/logger.h"
#include "shell/forward.h"


namespace tulv::os {
class Desktop;
}

namespace tulv::diagnostics {

struct Context {
    // The performance window and the launch facts.
    perf::Perf& perf;
    // The log of the reports' events (module `app`).
    const log::Logger& logger;
    // The monitors as the loop last listed them, and whether a full-screen
    // program is in front (none: never), for the display facts of a report.
    const shell::Screen& screen;
    os::Desktop* desktop;

    // The analytics state, and how its sends reach the service.
    analytics::Analytics& analytics;
    analytics::Outbox& analytics_outbox;
    // Starts a task on the runtime (nothing once the program stops).
    Spawn spawn;
    // The reports' events are written here, after their command answered.
    Executor blocking_pool;
    std::filesystem::path data_dir;

    // The delivery reports: how they are sent, the session id they carry,
    // the process's report counter, and the serial executor (off the main
    // thread, where the consent file may be read) on which changes are
    // checked and numbered one at a time, in the order they were recorded.
    delivery::Sender delivery_sender;
    const std::string& delivery_session_id;
    std::atomic<std::uint64_t>& delivery_sequence;
    Executor delivery_order = {};
};

}  // namespace tulv::diagnostics
