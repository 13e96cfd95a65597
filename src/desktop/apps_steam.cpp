#include "desktop/apps_steam.h"

#include <algorithm>
#include <array>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "desktop/key_values.h"

namespace tulv::desktop {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSteamRuntime = "228980";

struct Played {
    std::uint64_t minutes = 0;
    std::uint64_t last = 0;
};

using PlayTable = std::unordered_map<std::string, Played>;

// The entries of a folder in listing order; none when it cannot be listed.
std::vector<fs::path> entries_of(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    return out;
}

const std::string* text_at(const VdfList& nodes, std::span<const std::string_view> path) {
    const auto* value = vdf_lookup(nodes, path);
    return value ? std::get_if<std::string>(value) : nullptr;
}

std::vector<std::string> library_folders(const fs::path& root) {
    std::vector<std::string> libraries = {(root / "steamapps").string()};
    const auto file = read_vdf(root / "steamapps" / "libraryfolders.vdf");
    if (!file) return libraries;
    constexpr std::array<std::string_view, 1> kTop = {"libraryfolders"};
    const auto* top = vdf_lookup(*file, kTop);
    const auto* folders = top ? std::get_if<VdfList>(top) : nullptr;
    if (!folders) return libraries;
    for (const auto& child : *folders) {
        const auto* block = std::get_if<VdfList>(&child.value);
        constexpr std::array<std::string_view, 1> kPath = {"path"};
        const std::string* path = block ? text_at(*block, kPath) : nullptr;
        if (!path) continue;
        std::string library = (fs::path(*path) / "steamapps").string();
        if (std::ranges::find(libraries, library) == libraries.end()) libraries.push_back(std::move(library));
    }
    return libraries;
}

// Several accounts on one computer: each app keeps the largest figures.
PlayTable play_table(const fs::path& root) {
    PlayTable table;
    constexpr std::array<std::string_view, 5> kApps = {"UserLocalConfigStore", "Software", "Valve", "Steam", "apps"};
    for (const auto& account : entries_of(root / "userdata")) {
        const auto config = read_vdf(account / "config" / "localconfig.vdf");
        if (!config) continue;
        const auto* apps = vdf_lookup(*config, kApps);
        const auto* block = apps ? std::get_if<VdfList>(apps) : nullptr;
        if (!block) continue;
        for (const auto& app : *block) {
            const auto* fields = std::get_if<VdfList>(&app.value);
            Played& row = table[app.key];
            if (!fields) continue;
            row.minutes = std::max(row.minutes, vdf_number(*fields, "Playtime"));
            row.last = std::max(row.last, vdf_number(*fields, "LastPlayed"));
        }
    }
    return table;
}

bool is_manifest(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.starts_with("appmanifest_") && name.ends_with(".acf");
}

}  // namespace

std::optional<fs::path> steam_root(const fs::path& home) {
    const std::array<fs::path, 3> candidates = {home / ".steam" / "steam", home / ".local" / "share" / "Steam",
                                                home / ".var" / "app" / "com.valvesoftware.Steam" / ".local" /
                                                    "share" / "Steam"};
    for (const auto& candidate : candidates) {
        std::error_code ec;
        if (fs::is_directory(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

void scan_steam(const fs::path& root, std::vector<App>& out) {
    const PlayTable played = play_table(root);
    std::unordered_set<std::string> reported;
    constexpr std::array<std::string_view, 2> kId = {"AppState", "appid"};
    constexpr std::array<std::string_view, 2> kName = {"AppState", "name"};
    for (const auto& library : library_folders(root)) {
        for (const auto& entry : entries_of(library)) {
            if (!is_manifest(entry)) continue;
            const auto manifest = read_vdf(entry);
            if (!manifest) continue;
            const std::string* id = text_at(*manifest, kId);
            const std::string* name = text_at(*manifest, kName);
            if (!id || !name || *id == kSteamRuntime || name->starts_with("appid_")) continue;
            if (!reported.insert(*id).second) continue;
            App app = new_observation(*name, kSteam);
            if (const auto row = played.find(*id); row != played.end()) {
                if (row->second.minutes != 0) app.playMinutes = row->second.minutes;
                if (row->second.last != 0) app.lastUsed = row->second.last;
            }
            out.push_back(std::move(app));
        }
    }
}

}  // namespace tulv::desktop
