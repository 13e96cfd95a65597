// The story of one long operation in the log: `operation_started`, a
// `stage_started`/`stage_finished` pair per stage, and exactly one
// `operation_summary`, written by the record itself with status "cancelled"
// when its owner drops it unfinished (cancelled, replaced or timed out).
// Used from one thread at a time; holds no lock.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "log/logger.h"

namespace tulv::log {

inline constexpr std::string_view kDroppedOperation =
    "任务 future 已丢弃：取消、被替代或外层超时；见同 requestId 的最终状态。";

class OperationLog {
public:
    using Clock = std::chrono::steady_clock;

    OperationLog(Logger logger, LogModule module, std::string request_id, std::string operation);
    ~OperationLog();
    OperationLog(const OperationLog&) = delete;
    OperationLog& operator=(const OperationLog&) = delete;

    void enter_stage(const std::string& name);
    void finish_operation(const std::string& status, std::optional<std::string> error);
    void set_detail(nlohmann::json detail);

private:
    void finish_stage();
    void log_operation_event(std::string_view event, nlohmann::json detail);

    Logger m_logger;
    LogModule m_module;
    std::string m_request_id;
    std::string m_operation;
    Clock::time_point m_start;
    std::optional<std::pair<std::string, Clock::time_point>> m_current;
    std::map<std::string, double> m_stages;
    std::unique_ptr<nlohmann::json> m_detail;
    bool m_finished = false;
};

std::unique_ptr<OperationLog> start_operation(Logger logger, LogModule module, std::string request_id,
                                              std::string operation);

double elapsed_ms(OperationLog::Clock::time_point since);

}  // namespace tulv::log
