#include "os/installed_apps.h"

#include <appstream.h>
#include <gio/gdesktopappinfo.h>
#include <glib.h>

#include <algorithm>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "os/glib_ptr_linux.h"

namespace tulv::os {
namespace {

namespace fs = std::filesystem;

// Desktop entries are a few kilobytes; the recent-files list of a busy
// desktop a few megabytes. Larger files are not ours to read whole.
constexpr std::uintmax_t kEntryLimit = 1024 * 1024;
constexpr std::uintmax_t kRecentLimit = 64 * 1024 * 1024;

using glib::Strv;
using glib::Text;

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

std::vector<std::string> desktop_ids_launching(AsComponent* component) {
    std::vector<std::string> out;
    AsLaunchable* launchable = as_component_get_launchable(component, AS_LAUNCHABLE_KIND_DESKTOP_ID);
    GPtrArray* ids = launchable ? as_launchable_get_entries(launchable) : nullptr;
    for (guint i = 0; ids && i < ids->len; ++i) out.emplace_back(static_cast<const char*>(g_ptr_array_index(ids, i)));
    return out;
}

}  // namespace

std::optional<DesktopEntry> load_desktop_entry(const fs::path& file) {
    if (!small_regular_file(file, kEntryLimit)) return std::nullopt;
    const glib::KeyFile keys(g_key_file_new());
    if (!g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_NONE, nullptr)) return std::nullopt;
    const glib::Ref<GDesktopAppInfo> info(g_desktop_app_info_new_from_keyfile(keys.get()));
    if (!info || !g_app_info_should_show(G_APP_INFO(info.get()))) return std::nullopt;
    const char* name = g_app_info_get_name(G_APP_INFO(info.get()));
    if (!name || !*name) return std::nullopt;
    const Text try_exec(g_key_file_get_string(keys.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC, nullptr));
    auto program = try_exec ? resolve_program(try_exec.get())
                            : resolve_program(g_app_info_get_executable(G_APP_INFO(info.get())));
    return DesktopEntry{name, std::move(program)};
}

std::vector<AppStreamApp> appstream_desktop_apps(const fs::path& data_home, const std::vector<fs::path>& data_dirs) {
    const glib::Ref<AsPool> pool(as_pool_new());
    as_pool_set_flags(pool.get(), static_cast<AsPoolFlags>(AS_POOL_FLAG_LOAD_OS_METAINFO |
                                                           AS_POOL_FLAG_LOAD_OS_DESKTOP_FILES |
                                                           AS_POOL_FLAG_LOAD_FLATPAK | AS_POOL_FLAG_IGNORE_CACHE_AGE));
    as_pool_add_extra_data_location(pool.get(), (data_home / "metainfo").c_str(), AS_FORMAT_STYLE_METAINFO);
    for (const auto& dir : data_dirs)
        as_pool_add_extra_data_location(pool.get(), (dir / "metainfo").c_str(), AS_FORMAT_STYLE_METAINFO);
    GError* error = nullptr;
    if (!as_pool_load(pool.get(), nullptr, &error)) {
        // A partly readable pool still lists what it read.
        if (error) g_error_free(error);
    }
    const glib::PtrArray all(as_pool_get_components(pool.get()));
    std::vector<AppStreamApp> apps;
    std::unordered_set<std::string> seen;
    for (guint i = 0; all && i < all->len; ++i) {
        auto* component = AS_COMPONENT(g_ptr_array_index(all.get(), i));
        if (as_component_get_kind(component) != AS_COMPONENT_KIND_DESKTOP_APP) continue;
        const char* id = as_component_get_id(component);
        const char* name = as_component_get_name(component);
        if (!id || !name || !*name || !seen.insert(id).second) continue;
        const char* developer = as_component_get_developer_name(component);
        apps.push_back(AppStreamApp{id, name, developer ? developer : "", desktop_ids_launching(component)});
    }
    return apps;
}

std::vector<RecentApp> recent_applications(const fs::path& file) {
    std::vector<RecentApp> apps;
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
            if (fresh) apps.push_back(RecentApp{*name, program_of_command(exec)});
            RecentApp& app = apps[at->second];
            app.runs += count;
            if (stamp) app.last = std::max<std::int64_t>(app.last, g_date_time_to_unix(stamp));
        }
    }
    return apps;
}

fs::path home_folder() { return g_get_home_dir(); }

}  // namespace tulv::os
