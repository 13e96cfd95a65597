// Log records written by the pages. A page sends one event at a time; it is
// checked for size and written as an ordinary event of the structured log,
// so it lands in the same per-module files under the same redaction,
// truncation, rotation and upload rules as the program's own events. The data
// written is {"detail": what the page sent, "window": the calling window's
// label}. Any event name of at most 100 bytes is taken: the pages report the
// launch and performance measurements themselves (`launch.first_frame`,
// `perf.hang`), and those go up with the log like the program's own. Any
// thread; writes on the calling thread.
#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "log/logger.h"
#include "base/result.h"

namespace tulv::log::client_log {

inline constexpr std::string_view kInvalidClientLog = "无效的客户端日志。";

inline constexpr std::size_t kMaxEventBytes = 100;
inline constexpr std::size_t kMaxRequestIdBytes = 160;
// The data as compact JSON text.
inline constexpr std::size_t kMaxDataBytes = 32'000;

// Checks the record's limits and writes it; the window check is the
// caller's. A refused record writes nothing.
Result<> write_client_event(const Logger& logger, std::string_view window, LogModule module, LogLevel level,
                            std::string_view event, std::optional<std::string> request_id, nlohmann::json data);

}  // namespace tulv::log::client_log
