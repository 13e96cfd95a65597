#include "settings/player_settings.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "settings/coalesced_write.h"
#include "settings/shortcut_text.h"
#include "base/atomic_write.h"
#include "base/read_file.h"
#include "base/record_json.h"
#include "base/utf8.h"

// Quiet mode's own form: null (off), "forever" (also {"forever": null}, the
// form of a name without data) or {"at": milliseconds} with no other key.
template <>
struct tulv::record::Codec<std::optional<tulv::settings::player_settings::QuietUntil>> {
    using QuietUntil = tulv::settings::player_settings::QuietUntil;
    using QuietAt = tulv::settings::player_settings::QuietAt;
    using QuietForever = tulv::settings::player_settings::QuietForever;

    static std::string expected() { return R"(null, "forever" or {"at": milliseconds})"; }
    static std::string plural() { return "quiet modes"; }

    static Result<> read(const Json& value, std::optional<QuietUntil>& out, const Context& context) {
        const Json* forever_member = value.size() == 1 ? json_io::member(value, "forever") : nullptr;
        const Json* at = value.size() == 1 ? json_io::member(value, "at") : nullptr;
        const bool forever = value == "forever" || (forever_member && forever_member->is_null());
        if (value.is_null()) {
            out.reset();
        } else if (forever) {
            out = QuietForever{};
        } else if (at && at->is_number_unsigned()) {
            out = QuietAt{at->get<std::uint64_t>()};
        } else {
            return context.wrong(expected());
        }
        return {};
    }

    static void write(Writer& writer, const std::optional<QuietUntil>& value) {
        if (!value) {
            writer.null();
        } else if (const auto* at = std::get_if<QuietAt>(&*value)) {
            writer.begin_object();
            writer.key("at");
            writer.unsigned_integer(at->at);
            writer.end_object();
        } else {
            writer.string("forever");
        }
    }
};

namespace tulv::settings::player_settings {
namespace {

// ---- Validation ------------------------------------------------------------

bool is_plugin_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// An empty list is kept: this computer then takes no work from the gateway.
// Otherwise the built-in agent leads and the others follow in fixed order.
std::vector<std::string> normalised_agents(const std::vector<std::string>& given) {
    if (given.empty()) return {};
    std::vector<std::string> out;
    for (const auto kind : kAgentOrder) {
        const bool listed = std::find(given.begin(), given.end(), kind) != given.end();
        if (kind == kAgentOrder.front() || listed) out.emplace_back(kind);
    }
    return out;
}

bool is_reserved(std::string_view shortcut) {
    const auto& reserved = settings::shortcut_text::kReservedShortcuts;
    return std::find(reserved.begin(), reserved.end(), shortcut) != reserved.end();
}

// ---- Local time ------------------------------------------------------------

std::optional<std::chrono::year_month_day> local_day_of(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    std::tm local{};
    if (!::localtime_r(&seconds, &local)) return std::nullopt;
    return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

}  // namespace

Result<PlayerSettings> read_player_settings(std::string_view text) {
    auto settings = record::read_json<PlayerSettings>(text);
    if (!settings) return fail(std::string(kFormatError));
    return settings;
}

Result<PlayerSettings> player_settings_from_value(const nlohmann::json& value) {
    return record::read_value<PlayerSettings>(value);
}

std::string write_player_settings(const PlayerSettings& settings) { return record::write_json(settings); }

commands::InvokeResult answer_json(const PlayerSettings& settings) {
    return commands::prewritten_json(write_player_settings(settings));
}

Result<std::string> write_player_settings_file_text(const PlayerSettings& settings) {
    // A non-finite scale would be written as null, which the next start
    // refuses: better to keep the old file.
    if (!std::isfinite(settings.scale)) return fail(std::string(kSerialiseError));
    return record::write_json(settings, record::Writer::Style::pretty);
}

Result<> validate_plugin_entry(const Plugin& plugin) {
    if (plugin.name.empty() || plugin.name.size() > 40 ||
        !std::all_of(plugin.name.begin(), plugin.name.end(), is_plugin_name_byte))
        return fail("name_invalid");
    if (utf8::trim_white_space(plugin.command).empty() || has_nul(plugin.command)) return fail("command_invalid");
    if (std::any_of(plugin.args.begin(), plugin.args.end(), [](const std::string& a) { return has_nul(a); }))
        return fail("command_invalid");
    for (const auto& [name, value] : plugin.env) {
        // A NUL would cut the name short when the environment is built.
        if (name.empty() || name.find('=') != std::string::npos || has_nul(name) || has_nul(value))
            return fail("env_invalid");
    }
    return {};
}

Result<PlayerSettings> validate_player_settings(PlayerSettings s) {
    if (s.volume > 100) return fail(std::string(kVolumeError));
    s.summon_shortcut = TRY(settings::shortcut_text::parse_shortcut(s.summon_shortcut, settings::shortcut_text::kSummonLabel));
    s.capture_shortcut = TRY(settings::shortcut_text::parse_shortcut(s.capture_shortcut, settings::shortcut_text::kCaptureLabel));
    s.computer_agents = normalised_agents(s.computer_agents);
    if (s.plugins.size() > kMaxPlugins) return fail(fmt::format("插件最多 {} 个。", kMaxPlugins));
    for (std::size_t i = 0; i < s.plugins.size(); ++i) {
        if (!validate_plugin_entry(s.plugins[i])) return fail(std::string(kPluginEntryError));
        for (std::size_t j = 0; j < i; ++j)
            if (s.plugins[j].name == s.plugins[i].name) return fail(std::string(kPluginNameRepeated));
    }
    s.scale = std::isfinite(s.scale) ? std::clamp(s.scale, kMinScale, kMaxScale) : 1.0;
    if (is_reserved(s.summon_shortcut) || is_reserved(s.capture_shortcut))
        return fail(std::string(kReservedShortcutError));
    if (s.summon_shortcut == s.capture_shortcut) return fail(std::string(kSameShortcutsError));
    return s;
}

std::filesystem::path player_settings_path(const std::filesystem::path& data_dir) { return data_dir / kSettingsFile; }

Result<PlayerSettings> load_player_settings(const std::filesystem::path& data_dir) {
    const auto text = read_file_if_present(player_settings_path(data_dir));
    if (!text) return fail(std::string(kReadError));
    if (!*text) return PlayerSettings{};
    const auto record = TRY(read_player_settings(**text));
    return validate_player_settings(record);
}

Result<> save_player_settings_file(const PlayerSettings& settings, const std::filesystem::path& data_dir) {
    const auto text = TRY(write_player_settings_file_text(settings));
    if (!atomic_write_file(player_settings_path(data_dir), text)) return fail(std::string(kSaveError));
    return {};
}

namespace {

enum class Validation { run, skip };
enum class FailedWrite { keep, undo };

// The pending saves by data root. Entries hold records only, never a
// reference to their owner, so an entry outliving its application is
// harmless; there is one root per program, a few per test process.
CoalescedWrite<PlayerSettings>& pending_save(const std::filesystem::path& data_dir) {
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::unique_ptr<CoalescedWrite<PlayerSettings>>> saves;
    std::lock_guard lock(mutex);
    auto& entry = saves[player_settings_path(data_dir)];
    if (!entry) entry = std::make_unique<CoalescedWrite<PlayerSettings>>();
    return *entry;
}

Result<PlayerSettings> change_under_lock(Guarded<PlayerSettings>& current, const std::filesystem::path& data_dir,
                                         const std::function<void(PlayerSettings&)>& change, Validation validation,
                                         FailedWrite failed_write = FailedWrite::keep) {
    PlayerSettings before;
    PlayerSettings copy;
    {
        auto lock = current.lock();
        if (!lock) return fail(std::string(kUpdateError));
        before = **lock;
        copy = before;
        change(copy);
        if (validation == Validation::run) copy = TRY(validate_player_settings(std::move(copy)));
        // A record the file cannot hold is refused before it is in force.
        TRY(write_player_settings_file_text(copy));
        **lock = copy;
        queue_player_settings_save(data_dir, copy);
    }
    auto written = flush_pending_save(data_dir);
    if (!written && failed_write == FailedWrite::undo) {
        // Put back what was in force, unless another writer has changed the
        // record since: the file still holds the old record.
        auto lock = current.lock();
        if (lock && **lock == copy) **lock = before;
    }
    if (!written) return fail(written.error());
    return copy;
}

}  // namespace

void queue_player_settings_save(const std::filesystem::path& data_dir, const PlayerSettings& settings) {
    pending_save(data_dir).offer(settings);
}

Result<> flush_pending_save(const std::filesystem::path& data_dir) {
    const auto write = [&data_dir](const PlayerSettings& settings) {
        return save_player_settings_file(settings, data_dir);
    };
    return pending_save(data_dir).flush(write);
}

Result<PlayerSettings> change_player_settings(Guarded<PlayerSettings>& current, const std::filesystem::path& data_dir,
                                              const std::function<void(PlayerSettings&)>& change) {
    return change_under_lock(current, data_dir, change, Validation::run);
}

Result<PlayerSettings> change_player_settings_or_undo(Guarded<PlayerSettings>& current,
                                                      const std::filesystem::path& data_dir,
                                                      const std::function<void(PlayerSettings&)>& change) {
    return change_under_lock(current, data_dir, change, Validation::run, FailedWrite::undo);
}

Result<> update_player_settings_field(Guarded<PlayerSettings>& current, const std::filesystem::path& data_dir,
                                      std::optional<std::uint64_t> apps_scanned_at) {
    const auto set_field = [apps_scanned_at](PlayerSettings& s) { s.apps_scanned_at = apps_scanned_at; };
    TRY(change_under_lock(current, data_dir, set_field, Validation::skip));
    return {};
}

std::optional<std::int64_t> eight_am_after(std::chrono::year_month_day day, std::int64_t after_ms) {
    if (!day.ok()) return std::nullopt;
    // mktime moves a time that does not exist and picks one reading of a time
    // that exists twice; asking under both DST settings and keeping only the
    // answers that really read 08:00 that day finds every 08:00 there is.
    std::optional<std::time_t> earliest;
    for (const int dst : {0, 1}) {
        std::tm local{};
        local.tm_year = static_cast<int>(day.year()) - 1900;
        local.tm_mon = static_cast<int>(static_cast<unsigned>(day.month())) - 1;
        local.tm_mday = static_cast<int>(static_cast<unsigned>(day.day()));
        local.tm_hour = 8;
        local.tm_isdst = dst;
        const std::tm asked = local;
        const std::time_t instant = std::mktime(&local);
        if (instant == static_cast<std::time_t>(-1)) continue;
        if (local.tm_year != asked.tm_year || local.tm_mon != asked.tm_mon || local.tm_mday != asked.tm_mday ||
            local.tm_hour != 8 || local.tm_min != 0 || local.tm_sec != 0)
            continue;
        if (!earliest || instant < *earliest) earliest = instant;
    }
    if (!earliest) return std::nullopt;
    const std::int64_t ms = static_cast<std::int64_t>(*earliest) * 1000;
    if (ms <= after_ms) return std::nullopt;
    return ms;
}

std::optional<std::int64_t> next_eight_am(std::int64_t now_ms) {
    const auto today = local_day_of(now_ms);
    if (!today) return std::nullopt;
    if (const auto at = eight_am_after(*today, now_ms)) return at;
    const std::chrono::year_month_day tomorrow{std::chrono::sys_days{*today} + std::chrono::days{1}};
    return eight_am_after(tomorrow, now_ms);
}

}  // namespace tulv::settings::player_settings
