#include "log/trace_ids.h"

#include <deque>
#include <utility>

#include "base/guarded.h"

namespace tulv::log::trace_ids {
namespace {

using Table = std::deque<std::pair<std::string, std::string>>;

Guarded<Table>& table() {
    static Guarded<Table> instance;
    return instance;
}

}  // namespace

bool is_valid_trace_id(std::string_view trace_id) {
    if (trace_id.empty() || trace_id.size() > 128) return false;
    for (char c : trace_id)
        if (!(c == '\t' || (c >= ' ' && c <= '~'))) return false;
    return true;
}

void record(std::string request_id, std::string trace_id) {
    if (!is_valid_trace_id(trace_id)) return;
    auto t = table().lock_ignoring_poison();
    std::erase_if(*t, [&](const auto& pair) { return pair.first == request_id; });
    if (t->size() >= kCapacity) t->pop_front();
    t->emplace_back(std::move(request_id), std::move(trace_id));
}

std::optional<std::string> lookup(std::string_view request_id) {
    auto t = table().lock_ignoring_poison();
    for (auto it = t->rbegin(); it != t->rend(); ++it)
        if (it->first == request_id) return it->second;
    return std::nullopt;
}

void clear_for_tests() { table().lock_ignoring_poison()->clear(); }

}  // namespace tulv::log::trace_ids
