// A home folder for the installed-apps scan, built under a test's own folder:
// the user's and one system data folder with desktop entries and AppStream
// metainfo, a desktop folder named by `user-dirs.dirs`, a recent-files list
// (`recently-used.xbel`) and a Steam root with its libraries, manifests and
// accounts' play records. Programs named by entries are executable stubs,
// since the desktop lists only entries whose program exists.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/apps_scan.h"

namespace tulv::testing {

struct RecentUse {
    std::string uri;
    std::string application;  // the name it registered under
    std::string exec;         // its command, as GLib records it
    unsigned count = 0;
    std::int64_t stamp = 0;  // seconds since the Unix epoch
};

struct SteamPlay {
    std::string app_id;
    std::uint64_t minutes = 0;
    std::uint64_t last_played = 0;
};

class AppsHome {
public:
    explicit AppsHome(const std::filesystem::path& root);

    desktop::ScanPlaces places() const;

    // An executable stub under the fixture's `bin`; its full path.
    std::filesystem::path program(const std::string& name) const;
    // `<folder>/<file>` holding a desktop entry with these lines after its
    // group header.
    void entry(const std::filesystem::path& folder, const std::string& file, const std::string& lines) const;
    // A desktop application's metainfo in `<data_dir>/metainfo`.
    void metainfo(const std::filesystem::path& data_dir, const std::string& id, const std::string& name,
                  const std::string& developer, const std::string& desktop_id) const;
    // The recent-files list, one bookmark per use.
    void recent(const std::vector<RecentUse>& uses) const;
    // The Steam root (`~/.steam/steam`); created on first use.
    std::filesystem::path steam() const;
    // `libraryfolders.vdf` listing these library roots.
    void steam_libraries(const std::vector<std::filesystem::path>& roots) const;
    // A manifest in `<library>/steamapps`.
    void steam_manifest(const std::filesystem::path& library, const std::string& app_id, const std::string& name) const;
    // One account's play records.
    void steam_played(const std::string& account, const std::vector<SteamPlay>& apps) const;

    std::filesystem::path home;
    std::filesystem::path data_home;
    std::filesystem::path system_data;
    std::filesystem::path config_home;
    std::filesystem::path bin;
    std::filesystem::path desktop_folder;
};

}  // namespace tulv::testing
