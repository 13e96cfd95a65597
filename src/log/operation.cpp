#include "log/operation.h"

#include <nlohmann/json.hpp>

namespace tulv::log {

using nlohmann::json;

double elapsed_ms(OperationLog::Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(OperationLog::Clock::now() - since).count();
}

OperationLog::OperationLog(Logger logger, LogModule module, std::string request_id, std::string operation)
    : m_logger(std::move(logger)),
      m_module(module),
      m_request_id(std::move(request_id)),
      m_operation(std::move(operation)),
      m_start(Clock::now()),
      m_detail(std::make_unique<json>(json::object())) {
    log_operation_event("operation_started", json::object());
}

OperationLog::~OperationLog() {
    try {
        finish_operation("cancelled", std::string(kDroppedOperation));
    } catch (...) {
        // A destructor must not throw; the log writer itself never does.
    }
}

std::unique_ptr<OperationLog> start_operation(Logger logger, LogModule module, std::string request_id,
                                              std::string operation) {
    return std::make_unique<OperationLog>(std::move(logger), module, std::move(request_id), std::move(operation));
}

void OperationLog::set_detail(nlohmann::json detail) { *m_detail = std::move(detail); }

void OperationLog::log_operation_event(std::string_view event, nlohmann::json detail) {
    json data = json::object();
    data["operation"] = m_operation;
    data["elapsedMs"] = elapsed_ms(m_start);
    data["detail"] = std::move(detail);
    log_event(m_logger, m_module, LogLevel::info, event, m_request_id, std::move(data));
}

void OperationLog::enter_stage(const std::string& name) {
    if (m_current && m_current->first == name) return;
    finish_stage();
    m_current.emplace(name, Clock::now());
    log_operation_event("stage_started", json{{"stage", name}});
}

void OperationLog::finish_stage() {
    if (!m_current) return;
    auto [name, started] = std::move(*m_current);
    m_current.reset();
    const double d = elapsed_ms(started);
    m_stages[name] += d;
    log_operation_event("stage_finished", json{{"stage", name}, {"durationMs", d}});
}

void OperationLog::finish_operation(const std::string& status, std::optional<std::string> error) {
    if (m_finished) return;
    m_finished = true;
    std::optional<std::string> last_stage;
    if (m_current) last_stage = m_current->first;
    finish_stage();
    const LogLevel level = status == "success"                             ? LogLevel::info
                           : (status == "cancelled" || status == "discarded") ? LogLevel::warn
                                                                            : LogLevel::error;
    json stages = json::object();
    for (const auto& [name, ms] : m_stages) stages[name] = ms;
    json data = json::object();
    data["operation"] = m_operation;
    data["status"] = status;
    data["elapsedMs"] = elapsed_ms(m_start);
    data["stagesMs"] = std::move(stages);
    data["lastStage"] = last_stage ? json(*last_stage) : json(nullptr);
    data["partial"] = status != "success";
    data["error"] = error ? json(*error) : json(nullptr);
    data["detail"] = *m_detail;
    log_event(m_logger, m_module, level, "operation_summary", m_request_id, std::move(data));
}

}  // namespace tulv::log
