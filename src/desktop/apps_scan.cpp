#include "desktop/apps_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "desktop/apps_steam.h"
#include "os/installed_apps.h"

namespace tulv::desktop {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxDepth = 3;

// Lower-cased program path -> the name it was first found under.
using TargetNames = std::unordered_map<std::string, std::string>;

struct ScanContext {
    const ScanPlaces& places;
    std::vector<App>& out;
    TargetNames targets;
    // Desktop-file ids already met: the first data folder that holds an id
    // decides about it, so a user's override (hidden, say) wins.
    std::unordered_set<std::string> met_ids;
    // Ids of installed entries the desktop shows; AppStream entries count
    // only when one of these launches them.
    std::unordered_set<std::string> shown_ids;
};

void remember_target(TargetNames& targets, const std::optional<std::string>& program, const std::string& name) {
    if (!program) return;
    const std::string key = unicode_lower(*program);
    if (!key.empty()) targets.try_emplace(key, name);
}

// One desktop entry as the desktop would list it: valid, its program
// present, shown here, not an auxiliary tool. Gives its name and program.
std::optional<os::DesktopEntry> load_entry(const fs::path& file) {
    auto entry = os::load_desktop_entry(file);
    if (!entry || is_auxiliary_name(entry->name)) return std::nullopt;
    return entry;
}

// The `.desktop` files below `folder`, at most three levels of sub-folders
// deep, with their ids (the relative path, "/" read as "-").
void walk_entries(const fs::path& folder, const std::string& prefix, int depth,
                  const std::function<void(const fs::path&, const std::string&)>& visit) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        const std::string leaf = path.filename().string();
        std::error_code type_ec;
        if (it->is_directory(type_ec)) {
            if (depth < kMaxDepth) walk_entries(path, prefix + leaf + "-", depth + 1, visit);
        } else if (path.extension() == ".desktop") {
            visit(path, prefix + leaf);
        }
    }
}

void scan_applications(ScanContext& scan, const fs::path& data_dir) {
    walk_entries(data_dir / "applications", "", 0, [&scan](const fs::path& file, const std::string& id) {
        if (!scan.met_ids.insert(id).second) return;
        const auto entry = load_entry(file);
        if (!entry) return;
        scan.shown_ids.insert(id);
        remember_target(scan.targets, entry->program, entry->name);
        scan.out.push_back(new_observation(entry->name, kStartMenu));
    });
}

// The desktop folder as the user's `user-dirs.dirs` names it, else ~/Desktop.
fs::path desktop_folder(const ScanPlaces& places) {
    std::ifstream in(places.config_home / "user-dirs.dirs");
    std::string line;
    constexpr std::string_view kKey = "XDG_DESKTOP_DIR=\"";
    while (std::getline(in, line)) {
        if (!line.starts_with(kKey) || !line.ends_with('"')) continue;
        std::string value = line.substr(kKey.size(), line.size() - kKey.size() - 1);
        if (value.starts_with("$HOME")) return places.home.string() + value.substr(5);
        if (value.starts_with('/')) return value;
    }
    return places.home / "Desktop";
}

void scan_desktop(ScanContext& scan) {
    walk_entries(desktop_folder(scan.places), "", 0, [&scan](const fs::path& file, const std::string&) {
        const auto entry = load_entry(file);
        if (!entry) return;
        remember_target(scan.targets, entry->program, entry->name);
        scan.out.push_back(new_observation(entry->name, kDesktop));
    });
}

bool launched_by_shown_entry(const os::AppStreamApp& app, const std::unordered_set<std::string>& shown) {
    return std::ranges::any_of(app.launched_by, [&shown](const std::string& id) { return shown.contains(id); });
}

// The pool also holds what catalogues merely offer (Flatpak remotes): only
// components that an installed, shown desktop entry launches are counted.
void scan_appstream(ScanContext& scan) {
    for (auto& found : os::appstream_desktop_apps(scan.places.data_home, scan.places.data_dirs)) {
        if (!launched_by_shown_entry(found, scan.shown_ids) || is_auxiliary_name(found.name)) continue;
        App app = new_observation(std::move(found.name), kInstalled);
        if (!found.developer.empty()) app.publisher = std::move(found.developer);
        scan.out.push_back(std::move(app));
    }
}

void scan_recent(ScanContext& scan) {
    for (const auto& recent : os::recent_applications(scan.places.data_home / "recently-used.xbel")) {
        std::string name = recent.name;
        const auto known = recent.program ? scan.targets.find(unicode_lower(*recent.program)) : scan.targets.end();
        if (known != scan.targets.end())
            name = known->second;
        else if (is_auxiliary_name(name))
            continue;
        App app = new_observation(std::move(name), kUserAssist);
        if (recent.runs > 0) app.runs = static_cast<std::uint32_t>(std::min<std::uint64_t>(recent.runs, UINT32_MAX));
        if (recent.last > 0) app.lastUsed = static_cast<std::uint64_t>(recent.last);
        scan.out.push_back(std::move(app));
    }
}

fs::path env_path(const char* name, const fs::path& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? fs::path(value) : fallback;
}

}  // namespace

ScanPlaces scan_places_from_environment() {
    ScanPlaces places;
    places.home = env_path("HOME", os::home_folder());
    places.data_home = env_path("XDG_DATA_HOME", places.home / ".local" / "share");
    places.config_home = env_path("XDG_CONFIG_HOME", places.home / ".config");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    const std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    for (std::size_t start = 0; start <= list.size();) {
        const auto colon = std::min(list.find(':', start), list.size());
        if (colon > start) places.data_dirs.emplace_back(list.substr(start, colon - start));
        start = colon + 1;
    }
    return places;
}

void scan_installed_software(const ScanPlaces& places, std::vector<App>& out) {
    ScanContext scan{places, out, {}, {}, {}};
    scan_applications(scan, places.data_home);
    for (const auto& dir : places.data_dirs) scan_applications(scan, dir);
    scan_desktop(scan);
    scan_appstream(scan);
    scan_recent(scan);
    if (const auto root = steam_root(places.home)) scan_steam(*root, out);
}

std::vector<App> read_installed_apps(const ScanPlaces& places) {
    std::vector<App> observations;
    scan_installed_software(places, observations);
    return merge_observations(observations);
}

std::vector<App> EnvironmentApps::read_installed_apps() {
    return desktop::read_installed_apps(scan_places_from_environment());
}

}  // namespace tulv::desktop
