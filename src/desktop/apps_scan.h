// The installed-apps scan: what this computer has installed and what its user
// used, read from five sources in a fixed order, merged and ordered into the
// list the apps task uploads (see apps_list.h):
//   "start_menu"  the desktop entries of the `applications` folders of the
//                 user's and the system's data folders (Flatpak and Snap
//                 exports included), only those the desktop would show;
//   "desktop"     the desktop entries in the user's desktop folder;
//   "installed"   AppStream metadata of installed desktop applications, with
//                 the developer as publisher (never software merely
//                 available from a catalogue);
//   "userassist"  the applications of `recently-used.xbel`, with how often
//                 and when they last opened a file;
//   "steam"       the local Steam libraries (apps_steam.h).
// The order decides which name an application keeps. Only reads, takes no
// lock and cannot fail: whatever cannot be read adds nothing.
//
// Blocking (file reads): the blocking pool, one scan at a time.
#pragma once

#include <filesystem>
#include <vector>

#include "desktop/apps_list.h"

namespace tulv::desktop {

// The folders the scan reads, by the XDG base directory rules.
struct ScanPlaces {
    std::filesystem::path home;
    std::filesystem::path data_home;
    std::vector<std::filesystem::path> data_dirs;
    std::filesystem::path config_home;
};

// From HOME, XDG_DATA_HOME, XDG_DATA_DIRS and XDG_CONFIG_HOME, with the
// standard fallbacks for unset or empty ones.
ScanPlaces scan_places_from_environment();

// Appends the sightings of every source, in the sources' order.
void scan_installed_software(const ScanPlaces& places, std::vector<App>& out);

// The merged, ordered list of at most 400 applications.
std::vector<App> read_installed_apps(const ScanPlaces& places);

// The scan of the places the environment names at each call.
class EnvironmentApps final : public InstalledApps {
public:
    std::vector<App> read_installed_apps() override;
};

}  // namespace tulv::desktop
