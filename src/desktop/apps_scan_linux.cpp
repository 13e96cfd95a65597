#include "desktop/apps_scan.h"

#include <appstream.h>
#include <gio/gdesktopappinfo.h>
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "desktop/apps_steam.h"
#include "os/glib_ptr_linux.h"

namespace tulv::desktop {
namespace {

namespace fs = std::filesystem;

// Desktop entries are a few kilobytes; the recent-files list of a busy
// desktop a few megabytes. Larger files are not ours to read whole.
constexpr std::uintmax_t kEntryLimit = 1024 * 1024;
constexpr std::uintmax_t kRecentLimit = 64 * 1024 * 1024;
constexpr int kMaxDepth = 3;

using glib::Strv;
using glib::Text;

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

bool small_regular_file(const fs::path& path, std::uintmax_t limit) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    const auto size = fs::file_size(path, ec);
    return !ec && size <= limit;
}

// A program named bare is looked up in PATH, as launching it would.
std::optional<std::string> resolve_program(const char* program) {
    if (!program || !*program) return std::nullopt;
    if (g_path_is_absolute(program)) return std::string(program);
    const Text found(g_find_program_in_path(program));
    if (!found) return std::nullopt;
    return std::string(found.get());
}

std::optional<std::string> program_of_command(const char* command) {
    if (!command) return std::nullopt;
    gchar** argv = nullptr;
    if (!g_shell_parse_argv(command, nullptr, &argv, nullptr)) return std::nullopt;
    const Strv owned(argv);
    return resolve_program(argv[0]);
}

void remember_target(TargetNames& targets, const std::optional<std::string>& program, const std::string& name) {
    if (!program) return;
    const std::string key = unicode_lower(*program);
    if (!key.empty()) targets.try_emplace(key, name);
}

// One desktop entry as the desktop would list it: valid, its program
// present, shown here. Gives its name and program.
struct Entry {
    std::string name;
    std::optional<std::string> program;
};

std::optional<Entry> load_entry(const fs::path& file) {
    if (!small_regular_file(file, kEntryLimit)) return std::nullopt;
    const glib::KeyFile keys(g_key_file_new());
    if (!g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_NONE, nullptr)) return std::nullopt;
    const glib::Ref<GDesktopAppInfo> info(g_desktop_app_info_new_from_keyfile(keys.get()));
    if (!info || !g_app_info_should_show(G_APP_INFO(info.get()))) return std::nullopt;
    const char* name = g_app_info_get_name(G_APP_INFO(info.get()));
    if (!name || !*name || is_auxiliary_name(name)) return std::nullopt;
    const Text try_exec(g_key_file_get_string(keys.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC, nullptr));
    auto program = try_exec ? resolve_program(try_exec.get())
                            : resolve_program(g_app_info_get_executable(G_APP_INFO(info.get())));
    return Entry{name, std::move(program)};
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

bool launched_by_shown_entry(AsComponent* component, const std::unordered_set<std::string>& shown) {
    AsLaunchable* launchable = as_component_get_launchable(component, AS_LAUNCHABLE_KIND_DESKTOP_ID);
    GPtrArray* ids = launchable ? as_launchable_get_entries(launchable) : nullptr;
    for (guint i = 0; ids && i < ids->len; ++i)
        if (shown.contains(static_cast<const char*>(g_ptr_array_index(ids, i)))) return true;
    return false;
}

// The pool also holds what catalogues merely offer (Flatpak remotes): only
// components that an installed, shown desktop entry launches are counted.
void scan_appstream(ScanContext& scan) {
    const glib::Ref<AsPool> pool(as_pool_new());
    as_pool_set_flags(pool.get(), static_cast<AsPoolFlags>(AS_POOL_FLAG_LOAD_OS_METAINFO |
                                                           AS_POOL_FLAG_LOAD_OS_DESKTOP_FILES |
                                                           AS_POOL_FLAG_LOAD_FLATPAK | AS_POOL_FLAG_IGNORE_CACHE_AGE));
    as_pool_add_extra_data_location(pool.get(), (scan.places.data_home / "metainfo").c_str(), AS_FORMAT_STYLE_METAINFO);
    for (const auto& dir : scan.places.data_dirs)
        as_pool_add_extra_data_location(pool.get(), (dir / "metainfo").c_str(), AS_FORMAT_STYLE_METAINFO);
    GError* error = nullptr;
    if (!as_pool_load(pool.get(), nullptr, &error)) {
        // A partly readable pool still lists what it read.
        if (error) g_error_free(error);
    }
    const glib::PtrArray all(as_pool_get_components(pool.get()));
    std::unordered_set<std::string> seen;
    for (guint i = 0; all && i < all->len; ++i) {
        auto* component = AS_COMPONENT(g_ptr_array_index(all.get(), i));
        if (as_component_get_kind(component) != AS_COMPONENT_KIND_DESKTOP_APP) continue;
        const char* id = as_component_get_id(component);
        const char* name = as_component_get_name(component);
        if (!id || !name || !*name || !seen.insert(id).second) continue;
        if (!launched_by_shown_entry(component, scan.shown_ids) || is_auxiliary_name(name)) continue;
        App app = new_observation(name, kInstalled);
        if (const char* developer = as_component_get_developer_name(component); developer && *developer)
            app.publisher = std::string(developer);
        scan.out.push_back(std::move(app));
    }
}

struct Recent {
    std::string name;
    std::optional<std::string> program;
    std::uint64_t runs = 0;
    std::int64_t last = 0;
};

std::vector<Recent> recent_applications(const fs::path& file) {
    std::vector<Recent> apps;
    if (!small_regular_file(file, kRecentLimit)) return apps;
    const glib::BookmarkFile bookmarks(g_bookmark_file_new());
    if (!g_bookmark_file_load_from_file(bookmarks.get(), file.c_str(), nullptr)) return apps;
    std::unordered_map<std::string, std::size_t> index;
    const Strv uris(g_bookmark_file_get_uris(bookmarks.get(), nullptr));
    for (gchar** uri = uris.get(); uri && *uri; ++uri) {
        const Strv names(g_bookmark_file_get_applications(bookmarks.get(), *uri, nullptr, nullptr));
        for (gchar** name = names.get(); name && *name; ++name) {
            gchar* exec = nullptr;
            guint count = 0;
            // Owned by the bookmark file: read, never unreferenced.
            GDateTime* stamp = nullptr;
            if (!g_bookmark_file_get_application_info(bookmarks.get(), *uri, *name, &exec, &count, &stamp, nullptr))
                continue;
            const Text owned_exec(exec);
            const auto [at, fresh] = index.try_emplace(*name, apps.size());
            if (fresh) apps.push_back(Recent{*name, program_of_command(exec)});
            Recent& app = apps[at->second];
            app.runs += count;
            if (stamp) app.last = std::max<std::int64_t>(app.last, g_date_time_to_unix(stamp));
        }
    }
    return apps;
}

void scan_recent(ScanContext& scan) {
    for (const auto& recent : recent_applications(scan.places.data_home / "recently-used.xbel")) {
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
    places.home = env_path("HOME", g_get_home_dir());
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

}  // namespace tulv::desktop
