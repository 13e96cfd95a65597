// What diagnostics's commands and tasks receive from the application: exactly the
// parts they use, made once at start-up (app/contexts.cpp) and alive until
// the program ends. A command takes it with `call.context<diagnostics::Context>()`.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/runtime.h"
#include "diagnostics/analytics.h"
#include "diagnostics/delivery_reports.h"
#include "diagnostics/perf.h"
#include "log/logger.h"

namespace tulv::diagnostics {

struct Context {
    // The performance window and the launch facts.
    perf::Perf& perf;
    // Runs work on the blocking pool; the reports' events are written there,
    // after their command answered.
    std::function<void(std::function<void()>)> run_blocking;
    // Writes one event of the module `app` without a request id.
    std::function<void(log::LogLevel, std::string_view event, nlohmann::json data)> log_app;
    // The display situation now; any thread but the main one.
    std::function<perf::DisplayFacts()> display_facts;

    // The analytics state, and how its sends reach the service.
    analytics::Analytics& analytics;
    analytics::Outbox analytics_outbox;
    // Starts a task on the runtime (nothing once the program stops).
    Spawn spawn;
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
