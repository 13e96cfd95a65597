// The tray on libayatana-appindicator3 (StatusNotifierItem over D-Bus, with
// the library's own fallback where no host is running). Main thread only,
// after GTK is initialised.
//
// appindicator takes images as icon names or file paths, so each image is
// written as a PNG into a private folder (mode 0700, removed with the tray);
// every new image gets a new file name because hosts reload an icon only when
// its name changes. The PNG is written on the blocking pool behind
// `blocking`; the icon shows it once it is there (a failed write is logged
// as `tray_image_not_saved` and the icon keeps its image).
//
// The folder is `tulv-tray-<pid>-XXXXXX` in the user's runtime folder. The
// program ends the tray before it exits; folders whose process is gone
// (a crash, a kill) are removed by the next start's `create_linux_tray`.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "base/async.h"
#include "shell/tray.h"
#include "base/result.h"

namespace tulv::shell {

Result<std::unique_ptr<Tray>> create_linux_tray(Executor blocking);

inline constexpr std::string_view kTrayFolderPrefix = "tulv-tray-";

// The process that made a tray folder of this name; none for other names.
std::optional<pid_t> tray_folder_owner(std::string_view name);

// Removes the tray folders in `parent` whose process no longer runs; the
// count removed. Blocking (a small folder listing, before the loop).
std::size_t remove_stale_tray_folders(const std::filesystem::path& parent);

// Every menu widget carries its entry id under this GObject data key.
inline constexpr const char* kTrayEntryIdKey = "tulv-tray-entry-id";

// The toolkit objects behind an icon made by `create_linux_tray`, for the
// tests that look at what the desktop is given: the AppIndicator and the
// GtkMenu. Null for icons of any other tray.
void* native_indicator(TrayIcon& icon);
void* native_menu(TrayIcon& icon);

}  // namespace tulv::shell
