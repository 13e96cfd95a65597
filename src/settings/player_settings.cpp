#include "settings/player_settings.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "settings/shortcut_text.h"
#include "base/atomic_write.h"
#include "base/json.h"
#include "base/read_file.h"
#include "base/utf8.h"

namespace tulv::settings::player_settings {
namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 12> kPetCursorNames = {
    "system", "paw", "heart", "star", "wand", "finger", "scratcher", "hammer", "pan", "fish", "drumstick", "rose",
};

// ---- Writing ---------------------------------------------------------------

using json_io::OrderedWriter;

void write_record(const PlayerSettings& s, OrderedWriter& w) {
    w.begin_object();
    w.key("volume");
    w.unsigned_integer(s.volume);
    w.key("summonShortcut");
    w.string(s.summon_shortcut);
    w.key("captureShortcut");
    w.string(s.capture_shortcut);
    w.key("launchAtStartup");
    w.boolean(s.launch_at_startup);
    w.key("textReplies");
    w.boolean(s.text_replies);
    w.key("voiceReplies");
    w.boolean(s.voice_replies);
    w.key("music");
    w.boolean(s.music);
    w.key("sounds");
    w.boolean(s.sounds);
    w.key("computerAgents");
    w.begin_array();
    for (const auto& agent : s.computer_agents) w.string(agent);
    w.end_array();
    w.key("plugins");
    w.begin_array();
    for (const auto& plugin : s.plugins) {
        w.begin_object();
        w.key("name");
        w.string(plugin.name);
        w.key("command");
        w.string(plugin.command);
        w.key("args");
        w.begin_array();
        for (const auto& arg : plugin.args) w.string(arg);
        w.end_array();
        w.key("env");
        w.begin_object();
        for (const auto& [name, value] : plugin.env) {
            w.key(name);
            w.string(value);
        }
        w.end_object();
        w.key("enabled");
        w.boolean(plugin.enabled);
        w.end_object();
    }
    w.end_array();
    w.key("appsEnabled");
    w.boolean(s.apps_enabled);
    w.key("activityEnabled");
    w.boolean(s.activity_enabled);
    w.key("appsScannedAt");
    if (s.apps_scanned_at) {
        w.unsigned_integer(*s.apps_scanned_at);
    } else {
        w.null();
    }
    w.key("muted");
    w.boolean(s.muted);
    w.key("quietUntil");
    if (!s.quiet_until) {
        w.null();
    } else if (const auto* at = std::get_if<QuietAt>(&*s.quiet_until)) {
        w.begin_object();
        w.key("at");
        w.unsigned_integer(at->at);
        w.end_object();
    } else {
        w.string("forever");
    }
    w.key("quietWhenFullscreen");
    w.boolean(s.quiet_when_fullscreen);
    w.key("scale");
    w.number(s.scale);
    w.key("petCursor");
    w.string(pet_cursor_name(s.pet_cursor));
    w.end_object();
}

std::string write_record(const PlayerSettings& settings, bool pretty) {
    OrderedWriter writer(pretty ? OrderedWriter::Style::pretty : OrderedWriter::Style::compact);
    write_record(settings, writer);
    return writer.take();
}

// ---- Reading ---------------------------------------------------------------

Result<> wrong(std::string_view key, std::string_view expected) {
    return fail(fmt::format("{}: expected {}", key, expected));
}

template <class Apply>
Result<> optional_key(const json& object, std::string_view key, Apply&& apply) {
    const auto it = object.find(key);
    if (it == object.end()) return {};
    return apply(*it);
}

template <class Apply>
Result<> required_key(const json& object, std::string_view key, Apply&& apply) {
    const auto it = object.find(key);
    if (it == object.end()) return fail(fmt::format("{}: missing", key));
    return apply(*it);
}

auto read_bool(std::string_view key, bool& out) {
    return [key, &out](const json& v) -> Result<> {
        if (!v.is_boolean()) return wrong(key, "a boolean");
        out = v.get<bool>();
        return {};
    };
}

auto read_string(std::string_view key, std::string& out) {
    return [key, &out](const json& v) -> Result<> {
        if (!v.is_string()) return wrong(key, "a string");
        out = v.get<std::string>();
        return {};
    };
}

Result<std::vector<std::string>> string_list(std::string_view key, const json& v) {
    if (!v.is_array()) return fail(fmt::format("{}: expected an array of strings", key));
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const auto& item : v) {
        if (!item.is_string()) return fail(fmt::format("{}: expected an array of strings", key));
        out.push_back(item.get<std::string>());
    }
    return out;
}

// Enumerations: a value without data is its name, also accepted as a one-key
// object whose value is null.
std::optional<std::string> unit_variant_name(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) return v.begin().key();
    return std::nullopt;
}

Result<Plugin> read_plugin(const json& v) {
    if (!v.is_object()) return fail("plugins: expected objects");
    Plugin plugin;
    TRY(required_key(v, "name", read_string("plugins.name", plugin.name)));
    TRY(required_key(v, "command", read_string("plugins.command", plugin.command)));
    TRY(optional_key(v, "args", [&](const json& args) -> Result<> {
        plugin.args = TRY(string_list("plugins.args", args));
        return {};
    }));
    TRY(optional_key(v, "env", [&](const json& env) -> Result<> {
        if (!env.is_object()) return wrong("plugins.env", "an object of strings");
        for (const auto& [name, value] : env.items()) {
            if (!value.is_string()) return wrong("plugins.env", "an object of strings");
            plugin.env.emplace(name, value.get<std::string>());
        }
        return {};
    }));
    TRY(optional_key(v, "enabled", read_bool("plugins.enabled", plugin.enabled)));
    return plugin;
}

Result<std::optional<QuietUntil>> read_quiet_until(const json& v) {
    if (v.is_null()) return std::optional<QuietUntil>();
    if (const auto name = unit_variant_name(v); name && *name == "forever")
        return std::optional<QuietUntil>(QuietForever{});
    if (v.is_object() && v.size() == 1 && v.contains("at") && v["at"].is_number_unsigned())
        return std::optional<QuietUntil>(QuietAt{v["at"].get<std::uint64_t>()});
    return fail("quietUntil: expected null, \"forever\" or {\"at\": milliseconds}");
}

Result<PlayerSettings> read_record(const json& v) {
    if (!v.is_object()) return fail("expected an object");
    PlayerSettings s;
    TRY(required_key(v, "volume", [&](const json& volume) -> Result<> {
        if (!volume.is_number_unsigned() || volume.get<std::uint64_t>() > 255)
            return wrong("volume", "an integer from 0 to 255");
        s.volume = static_cast<std::uint8_t>(volume.get<std::uint64_t>());
        return {};
    }));
    TRY(required_key(v, "summonShortcut", read_string("summonShortcut", s.summon_shortcut)));
    TRY(optional_key(v, "captureShortcut", read_string("captureShortcut", s.capture_shortcut)));
    TRY(required_key(v, "launchAtStartup", read_bool("launchAtStartup", s.launch_at_startup)));
    TRY(optional_key(v, "textReplies", read_bool("textReplies", s.text_replies)));
    TRY(optional_key(v, "voiceReplies", read_bool("voiceReplies", s.voice_replies)));
    TRY(optional_key(v, "music", read_bool("music", s.music)));
    TRY(optional_key(v, "sounds", read_bool("sounds", s.sounds)));
    TRY(optional_key(v, "computerAgents", [&](const json& agents) -> Result<> {
        s.computer_agents = TRY(string_list("computerAgents", agents));
        return {};
    }));
    TRY(optional_key(v, "plugins", [&](const json& plugins) -> Result<> {
        if (!plugins.is_array()) return wrong("plugins", "an array");
        for (const auto& item : plugins) s.plugins.push_back(TRY(read_plugin(item)));
        return {};
    }));
    TRY(optional_key(v, "appsEnabled", read_bool("appsEnabled", s.apps_enabled)));
    TRY(optional_key(v, "activityEnabled", read_bool("activityEnabled", s.activity_enabled)));
    TRY(optional_key(v, "appsScannedAt", [&](const json& at) -> Result<> {
        if (at.is_null()) return {};
        if (!at.is_number_unsigned()) return wrong("appsScannedAt", "null or an unsigned integer");
        s.apps_scanned_at = at.get<std::uint64_t>();
        return {};
    }));
    TRY(optional_key(v, "muted", read_bool("muted", s.muted)));
    TRY(optional_key(v, "quietUntil", [&](const json& quiet) -> Result<> {
        s.quiet_until = TRY(read_quiet_until(quiet));
        return {};
    }));
    TRY(optional_key(v, "quietWhenFullscreen", read_bool("quietWhenFullscreen", s.quiet_when_fullscreen)));
    TRY(optional_key(v, "scale", [&](const json& scale) -> Result<> {
        if (!scale.is_number()) return wrong("scale", "a number");
        s.scale = scale.get<double>();
        return {};
    }));
    TRY(optional_key(v, "petCursor", [&](const json& cursor) -> Result<> {
        const auto name = unit_variant_name(cursor);
        const auto value = name ? pet_cursor_named(*name) : std::nullopt;
        if (!value) return wrong("petCursor", "a pointer style name");
        s.pet_cursor = *value;
        return {};
    }));
    return s;
}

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

std::string_view pet_cursor_name(PetCursor cursor) {
    const auto index = static_cast<std::size_t>(cursor);
    return index < kPetCursorNames.size() ? kPetCursorNames[index] : kPetCursorNames[1];
}

std::optional<PetCursor> pet_cursor_named(std::string_view name) {
    for (std::size_t i = 0; i < kPetCursorNames.size(); ++i)
        if (kPetCursorNames[i] == name) return static_cast<PetCursor>(i);
    return std::nullopt;
}

Result<PlayerSettings> read_player_settings(std::string_view text) {
    const auto parsed = json_io::parse_strict(text);
    if (!parsed) return fail(std::string(kFormatError));
    auto record = read_record(*parsed);
    if (!record) return fail(std::string(kFormatError));
    return record;
}

Result<PlayerSettings> player_settings_from_value(const nlohmann::json& value) { return read_record(value); }

std::string write_player_settings(const PlayerSettings& settings) { return write_record(settings, false); }

Result<std::string> write_player_settings_file_text(const PlayerSettings& settings) {
    // A non-finite scale would be written as null, which the next start
    // refuses: better to keep the old file.
    if (!std::isfinite(settings.scale)) return fail(std::string(kSerialiseError));
    return write_record(settings, true);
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

Result<PlayerSettings> change_under_lock(Guarded<PlayerSettings>& current, const std::filesystem::path& data_dir,
                                         const std::function<void(PlayerSettings&)>& change, Validation validation) {
    auto lock = current.lock();
    if (!lock) return fail(std::string(kUpdateError));
    PlayerSettings copy = **lock;
    change(copy);
    if (validation == Validation::run) copy = TRY(validate_player_settings(std::move(copy)));
    TRY(save_player_settings_file(copy, data_dir));
    **lock = copy;
    return copy;
}

}  // namespace

Result<PlayerSettings> change_player_settings(Guarded<PlayerSettings>& current, const std::filesystem::path& data_dir,
                                              const std::function<void(PlayerSettings&)>& change) {
    return change_under_lock(current, data_dir, change, Validation::run);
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
