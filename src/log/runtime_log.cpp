#include "log/runtime_log.h"

#include <nlohmann/json.hpp>

#include "log/logger.h"

namespace tulv::log {

RuntimeReport process_runtime_report() {
    return [](RuntimeSeverity severity, std::string_view event, nlohmann::json data) {
        const auto level = severity == RuntimeSeverity::error ? LogLevel::error : LogLevel::warn;
        log_process_event(level, event, std::move(data));
    };
}

}  // namespace tulv::log
