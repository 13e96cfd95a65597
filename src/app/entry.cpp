#include "app/entry.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "log/logger.h"

namespace tulv::app {

int program_entry(const RunApp& run_app, const DataDir& data_dir) {
    const std::string error = run_app();
    {
        // A logger of its own: whatever start-up made before failing is not trusted.
        const log::Logger logger = log::init_logger(data_dir());
        log::log_event(logger, log::LogModule::app, log::LogLevel::error, "startup_failed", std::nullopt,
                           nlohmann::json{{"error", error}});
    }
    std::fputs(("Tulv failed to start: " + error + "\n").c_str(), stderr);
    std::fflush(stderr);
    return kStartupFailedStatus;
}

}  // namespace tulv::app
