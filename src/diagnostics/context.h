// What diagnostics's commands and tasks receive from the application: exactly the
// parts they use, made once at start-up (app/contexts.cpp) and alive until
// the program ends. A command takes it with `call.context<diagnostics::Context>()`.
#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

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
};

}  // namespace tulv::diagnostics
