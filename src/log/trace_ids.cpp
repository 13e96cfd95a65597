#include "log/trace_ids.h"

namespace tulv::log {

bool is_valid_trace_id(std::string_view trace_id) {
    if (trace_id.empty() || trace_id.size() > 128) return false;
    for (char c : trace_id)
        if (!(c == '\t' || (c >= ' ' && c <= '~'))) return false;
    return true;
}

void TraceIds::record(std::string request_id, std::string trace_id) {
    if (!is_valid_trace_id(trace_id)) return;
    auto t = m_table.lock_ignoring_poison();
    std::erase_if(*t, [&](const auto& pair) { return pair.first == request_id; });
    if (t->size() >= kCapacity) t->pop_front();
    t->emplace_back(std::move(request_id), std::move(trace_id));
}

std::optional<std::string> TraceIds::lookup(std::string_view request_id) const {
    auto t = m_table.lock_ignoring_poison();
    for (auto it = t->rbegin(); it != t->rend(); ++it)
        if (it->first == request_id) return it->second;
    return std::nullopt;
}

}  // namespace tulv::log
