#include "conversation/deferred_log.h"

namespace tulv::conversation {
namespace {

thread_local DeferLog* t_open = nullptr;

}  // namespace

DeferLog::DeferLog() : m_outer(t_open) { t_open = this; }

DeferLog::~DeferLog() { flush(); }

void DeferLog::close() {
    if (!m_open) return;
    m_open = false;
    t_open = m_outer;
}

void DeferLog::flush() {
    close();
    auto lines = std::move(m_lines);
    m_lines.clear();
    // Inside another scope the lines wait for that one: its lock is still held.
    if (DeferLog* outer = t_open) {
        for (auto& line : lines) outer->m_lines.push_back(std::move(line));
        return;
    }
    for (auto& line : lines)
        log::log_event(line.logger, line.module, line.level, line.event, std::move(line.request_id),
                       std::move(line.data));
}

void log_event(const log::Logger& logger, log::LogModule module, log::LogLevel level, std::string_view event,
               std::optional<std::string> request_id, nlohmann::json data) {
    if (DeferLog* open = t_open) {
        open->m_lines.push_back(
            DeferLog::Line{logger, module, level, std::string(event), std::move(request_id), std::move(data)});
        return;
    }
    log::log_event(logger, module, level, event, std::move(request_id), std::move(data));
}

}  // namespace tulv::conversation
