#include "desktop/attention_settings.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "base/json.h"
#include "base/read_file.h"
#include "base/utf8.h"

namespace tulv::desktop::attention_settings {
namespace {

using Json = nlohmann::json;
using Field = std::vector<std::string> AttentionSettings::*;

constexpr std::array<std::pair<std::string_view, Field>, 3> kFields = {{
    {"ignore_processes", &AttentionSettings::ignore_processes},
    {"ignore_titles", &AttentionSettings::ignore_titles},
    {"only_processes", &AttentionSettings::only_processes},
}};

Result<std::vector<std::string>> string_list(const Json& value) {
    if (!value.is_array()) return fail("expected an array of strings");
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const Json& item : value) {
        if (!item.is_string()) return fail("expected an array of strings");
        out.push_back(item.get<std::string>());
    }
    return out;
}

bool listed(const std::vector<std::string>& names, const std::string& process) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return ascii::to_lower(name) == process; });
}

}  // namespace

std::vector<std::string> foreground_ignore_list() {
    // Shells and desktops, lock screens and screen savers, the program
    // launchers and on-screen keyboards, the settings and task managers, and
    // the password managers: nothing the player is doing, or nothing that may
    // be looked at.
    return {"gnome-shell",     "plasmashell",     "xfdesktop",          "xfce4-panel",   "nautilus-desktop",
            "pcmanfm",         "xscreensaver",    "light-locker",       "i3lock",        "xsecurelock",
            "gnome-screensaver", "kscreenlocker_greet", "onboard",      "gnome-control-center", "systemsettings",
            "gnome-system-monitor", "keepassxc",  "keepass2",           "bitwarden",     "1password"};
}

AttentionSettings default_attention_settings() { return {foreground_ignore_list(), {}, {}}; }

Result<AttentionSettings> parse_attention_settings(std::string_view text) {
    const Json value = TRY(json_io::parse_strict(text));
    AttentionSettings settings = default_attention_settings();
    if (value.is_object()) {
        for (const auto& [key, field] : kFields)
            if (auto found = value.find(std::string(key)); found != value.end())
                settings.*field = TRY(string_list(*found));
        return settings;
    }
    if (value.is_array()) {
        if (value.size() > kFields.size()) return fail("expected at most three arrays");
        for (std::size_t i = 0; i < value.size(); ++i) settings.*kFields[i].second = TRY(string_list(value[i]));
        return settings;
    }
    return fail("expected an object or an array");
}

Result<AttentionSettings> load_attention_settings(const std::filesystem::path& data_dir) {
    auto text = read_file_if_present(data_dir / kAttentionFile, kMaxAttentionFileBytes);
    if (!text || (*text && !utf8::is_valid(**text))) return fail(std::string(kCannotRead));
    if (!*text) return default_attention_settings();
    auto settings = parse_attention_settings(**text);
    if (!settings) return fail(std::string(kMalformed));
    return settings;
}

bool passes_attention_filters(const AttentionSettings& settings, const ForegroundWindow& window) {
    const std::string process = ascii::to_lower(window.process);
    if (listed(settings.ignore_processes, process)) return false;
    for (const auto& text : settings.ignore_titles)
        if (!text.empty() && window.title.find(text) != std::string::npos) return false;
    return settings.only_processes.empty() || listed(settings.only_processes, process);
}

}  // namespace tulv::desktop::attention_settings
