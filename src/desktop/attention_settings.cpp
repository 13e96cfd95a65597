#include "desktop/attention_settings.h"

#include <algorithm>
#include <utility>

#include "base/ascii.h"
#include "base/record_json.h"
#include "base/read_file.h"
#include "base/utf8.h"

namespace tulv::desktop::attention_settings {
namespace {

// The file as the player writes it: absent keys and trailing arrays keep
// their defaults, the built-in list first among them.
struct AttentionFile {
    std::vector<std::string> ignore_processes = foreground_ignore_list();
    std::vector<std::string> ignore_titles;
    std::vector<std::string> only_processes;
};
BOOST_DESCRIBE_STRUCT(AttentionFile, (), (ignore_processes, ignore_titles, only_processes))
constexpr record::Rules json_rules(const AttentionFile*) {
    return {.absent = record::Absent::keeps_default, .array_form = true, .array_may_end_early = true};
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
    auto file = TRY(record::read_json<AttentionFile>(text));
    return AttentionSettings{std::move(file.ignore_processes), std::move(file.ignore_titles),
                             std::move(file.only_processes)};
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
