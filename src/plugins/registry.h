// What the program knows of the player's plug-ins beyond their entries: per
// plug-in name the outcome of its latest probe (checking, ready with a title
// and tools, or failed with a reason), joined with the entries into rows.
// Admission keeps what goes out to the gateway small: in list order, at
// most 10 ready plug-ins offering at most 40 tools together; a ready
// plug-in that does not fit is "too_many" and later smaller ones may still
// fit.
//
// Every probe start takes a new generation, and a probe may store its
// outcome only while its generation still stands under the name: a probe
// overtaken by a newer one, or whose plug-in was switched off or removed,
// has its outcome dropped. Waiters on `changes` are woken after every stored
// or dropped outcome and every removal that the commands announce.
//
// `Plugins` is one per process, owned by the application; any thread. The
// statuses lock is held for a lookup or one change, and while `rows` copies
// the entry list (the only nesting: statuses, then player settings).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/async.h"
#include "base/async_lock.h"
#include "base/guarded.h"
#include "base/wake.h"
#include "settings/player_settings.h"

namespace tulv::plugins {

using settings::player_settings::Plugin;

inline constexpr std::size_t kMaxAdmitted = 10;
inline constexpr std::size_t kMaxAdmittedTools = 40;
inline constexpr std::size_t kProbePlaces = 4;

struct ToolInfo {
    std::string name;
    std::string description;
    bool operator==(const ToolInfo&) const = default;
};

struct Checking {
    bool operator==(const Checking&) const = default;
};
struct Ready {
    std::string title;
    std::vector<ToolInfo> tools;
    bool operator==(const Ready&) const = default;
};
struct Failed {
    std::string reason;
    bool operator==(const Failed&) const = default;
};
using PluginStatus = std::variant<Checking, Ready, Failed>;

struct PluginRow {
    Plugin plugin;
    // None: switched off, or on without a probe recorded.
    std::optional<PluginStatus> status;
    bool admitted = false;
};

struct StatusEntry {
    std::uint64_t generation = 0;
    PluginStatus status;
};
using Statuses = std::map<std::string, StatusEntry, std::less<>>;

// The rows of the entries in their order, admitted as the header says.
std::vector<PluginRow> join_rows(const std::vector<Plugin>& plugins, const Statuses& statuses);

// "off", "checking", "ready", "too_many" or "failed".
std::string_view row_state(const PluginRow& row);

// The rows as the plug-in page reads them, each with plugin, state, title,
// tools and reason in that order.
std::string rows_json(const std::vector<PluginRow>& rows);

// What the beat offers: the admitted rows as {name, title, tools}.
std::vector<nlohmann::json> beat_entries(const std::vector<PluginRow>& rows);

class Plugins {
public:
    explicit Plugins(Executor executor) : m_probe_gate(std::move(executor), kProbePlaces) {}
    Plugins(const Plugins&) = delete;
    Plugins& operator=(const Plugins&) = delete;

    // Marks the plug-in checking under a new generation, which it answers.
    std::uint64_t begin_probe(const std::string& name);
    // Forgets the plug-in's outcome; wakes nobody.
    void drop_status(std::string_view name);
    // Stores the outcome when `generation` still stands under the name, then
    // wakes the waiters either way. Answers whether it was stored.
    bool store_probe_result(std::string_view name, std::uint64_t generation, PluginStatus status);
    // The rows of the entries that `player_plugins` copies while the
    // statuses are held.
    std::vector<PluginRow> rows(const std::function<std::vector<Plugin>()>& player_plugins);
    // Whether an enabled entry's probe is still running.
    bool any_checking(const std::vector<Plugin>& plugins);
    // The status recorded under the name (tests, the probe's callers).
    std::optional<StatusEntry> status_of(std::string_view name);

    // Woken after every probe outcome and announced removal; a waiter
    // listens first and reads the rows after.
    WakeAll& changes() { return m_changes; }
    // The places of running probes.
    AsyncLock& probe_gate() { return m_probe_gate; }

private:
    Guarded<Statuses> m_statuses;
    std::atomic<std::uint64_t> m_generation{0};
    WakeAll m_changes;
    AsyncLock m_probe_gate;
};

}  // namespace tulv::plugins
