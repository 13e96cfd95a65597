#include "log/client_log.h"

#include <nlohmann/json.hpp>

#include "base/json.h"

namespace tulv::log::client_log {

Result<> write_client_event(const Logger& logger, std::string_view window, LogModule module, LogLevel level,
                            std::string_view event, std::optional<std::string> request_id, nlohmann::json data) {
    const auto refuse = [] { return Result<>(fail(std::string(kInvalidClientLog))); };
    if (event.size() > kMaxEventBytes) return refuse();
    if (request_id && request_id->size() > kMaxRequestIdBytes) return refuse();
    if (json_io::write_compact(data).size() > kMaxDataBytes) return refuse();
    nlohmann::json record = nlohmann::json::object();
    record["detail"] = std::move(data);
    record["window"] = std::string(window);
    log_event(logger, module, level, event, std::move(request_id), std::move(record));
    return {};
}

}  // namespace tulv::log::client_log
