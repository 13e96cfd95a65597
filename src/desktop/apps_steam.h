// The Steam source of the apps scan: the games installed in every Steam
// library of this computer, with the largest playtime and the latest play
// time any local Steam account recorded. Reads `libraryfolders.vdf`, the
// `appmanifest_*.acf` manifests of each library and each account's
// `userdata/<id>/config/localconfig.vdf`; whatever cannot be read adds
// nothing.
//
// Blocking (file reads): the blocking pool.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "desktop/apps_list.h"

namespace tulv::desktop {

// The Steam root under `home`: the first that exists of `.steam/steam`,
// `.local/share/Steam` and the Flatpak Steam's folder; none without one.
std::optional<std::filesystem::path> steam_root(const std::filesystem::path& home);

// Appends one "steam" observation per installed app: listed once however
// many libraries hold it (the first library wins), the Steam runtime (app
// 228980) and nameless "appid_" entries left out.
void scan_steam(const std::filesystem::path& root, std::vector<App>& out);

}  // namespace tulv::desktop
