#include "plugins/registry.h"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/record_json.h"

namespace tulv::plugins {
namespace {

const Ready* ready_of(const std::optional<PluginStatus>& status) {
    return status ? std::get_if<Ready>(&*status) : nullptr;
}

}  // namespace

std::vector<PluginRow> join_rows(const std::vector<Plugin>& plugins, const Statuses& statuses) {
    std::vector<PluginRow> rows;
    rows.reserve(plugins.size());
    std::size_t admitted = 0;
    std::size_t tools = 0;
    for (const auto& plugin : plugins) {
        PluginRow row{plugin, std::nullopt, false};
        if (plugin.enabled)
            if (const auto found = statuses.find(plugin.name); found != statuses.end())
                row.status = found->second.status;
        if (const auto* ready = ready_of(row.status);
            ready && admitted < kMaxAdmitted && tools + ready->tools.size() <= kMaxAdmittedTools) {
            row.admitted = true;
            ++admitted;
            tools += ready->tools.size();
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string_view row_state(const PluginRow& row) {
    if (!row.plugin.enabled) return "off";
    if (!row.status || std::holds_alternative<Checking>(*row.status)) return "checking";
    if (std::holds_alternative<Failed>(*row.status)) return "failed";
    return row.admitted ? "ready" : "too_many";
}

namespace {

// A row as the plug-in page reads it: a title and tool count for a ready
// plug-in (admitted or not), a reason for a failed one, null otherwise.
struct RowView {
    Plugin plugin;
    std::string state;
    std::optional<std::string> title;
    std::size_t tools = 0;
    std::optional<std::string> reason;
};
BOOST_DESCRIBE_STRUCT(RowView, (), (plugin, state, title, tools, reason))

RowView row_view(const PluginRow& row) {
    const auto state = row_state(row);
    const bool shows_ready = state == "ready" || state == "too_many";
    const auto* ready = shows_ready ? ready_of(row.status) : nullptr;
    const auto* failed = state == "failed" ? std::get_if<Failed>(&*row.status) : nullptr;
    RowView view{row.plugin, std::string(state), std::nullopt, 0, std::nullopt};
    if (ready) {
        view.title = ready->title;
        view.tools = ready->tools.size();
    }
    if (failed) view.reason = failed->reason;
    return view;
}

}  // namespace

std::string rows_json(const std::vector<PluginRow>& rows) {
    std::vector<RowView> views;
    views.reserve(rows.size());
    for (const auto& row : rows) views.push_back(row_view(row));
    return record::write_json(views);
}

std::vector<nlohmann::json> beat_entries(const std::vector<PluginRow>& rows) {
    std::vector<nlohmann::json> entries;
    for (const auto& row : rows) {
        const auto* ready = ready_of(row.status);
        if (!row.admitted || !ready) continue;
        auto tools = nlohmann::json::array();
        for (const auto& tool : ready->tools) tools.push_back({{"description", tool.description}, {"name", tool.name}});
        entries.push_back({{"name", row.plugin.name}, {"title", ready->title}, {"tools", std::move(tools)}});
    }
    return entries;
}

// The statuses stay consistent whatever a failing holder did (each change
// is one map operation), so a poisoned lock is used all the same.
std::uint64_t Plugins::begin_probe(const std::string& name) {
    const auto generation = m_generation.fetch_add(1) + 1;
    auto statuses = m_statuses.lock_ignoring_poison();
    (*statuses)[name] = StatusEntry{generation, Checking{}};
    return generation;
}

void Plugins::drop_status(std::string_view name) {
    auto statuses = m_statuses.lock_ignoring_poison();
    if (const auto found = statuses->find(name); found != statuses->end()) statuses->erase(found);
}

bool Plugins::store_probe_result(std::string_view name, std::uint64_t generation, PluginStatus status) {
    bool stored = false;
    {
        auto statuses = m_statuses.lock_ignoring_poison();
        if (const auto found = statuses->find(name); found != statuses->end() && found->second.generation == generation) {
            found->second.status = std::move(status);
            stored = true;
        }
    }
    m_changes.notify_all();
    return stored;
}

std::vector<PluginRow> Plugins::rows(const std::function<std::vector<Plugin>()>& player_plugins) {
    auto statuses = m_statuses.lock_ignoring_poison();
    return join_rows(player_plugins(), *statuses);
}

bool Plugins::any_checking(const std::vector<Plugin>& plugins) {
    auto statuses = m_statuses.lock_ignoring_poison();
    for (const auto& plugin : plugins) {
        if (!plugin.enabled) continue;
        const auto found = statuses->find(plugin.name);
        if (found != statuses->end() && std::holds_alternative<Checking>(found->second.status)) return true;
    }
    return false;
}

std::optional<StatusEntry> Plugins::status_of(std::string_view name) {
    auto statuses = m_statuses.lock_ignoring_poison();
    const auto found = statuses->find(name);
    if (found == statuses->end()) return std::nullopt;
    return found->second;
}

}  // namespace tulv::plugins
