// The command line's install and uninstall, answered before anything else
// starts (no window, no log):
//
//   tulv --install [release folder]   the release (release.json and the
//       archive it names; by default the folder above the running program's,
//       as an unpacked release lays them out, and without one there the
//       answer says what to give) checked with the built-in key as an update
//       checks it, unpacked to `program/<version>/` of the data root,
//       `program/current` pointed at it; the application menu's entry (also
//       the link scheme's handler), the command `~/.local/bin/tulv` and an
//       existing autostart entry then start the program through `current`,
//       and the icons and the AppStream description go where the desktop
//       reads them.
//   tulv --uninstall [--purge]        the program folders, the menu entry,
//       the command, the icons, the description and the autostart entry
//       removed; the player's data stays unless `--purge` removes it too,
//       with every secret the program kept in the keyring (first: a keyring
//       that cannot be reached stops the purge before any file goes).
//
// Each says what it did on standard output, or why it could not on standard
// error with a non-zero status.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tulv::app {

inline constexpr int kInstallFailedStatus = 1;

// The exit status when `arguments` ask for one of the two; none otherwise.
std::optional<int> answer_install_request(const std::vector<std::string>& arguments);

}  // namespace tulv::app
