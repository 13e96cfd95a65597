// The tray on libayatana-appindicator3 (StatusNotifierItem over D-Bus, with
// the library's own fallback where no host is running). Main thread only,
// after GTK is initialised.
//
// appindicator takes images as icon names or file paths, so each image is
// written as a PNG into a private folder (mode 0700, removed with the tray);
// every new image gets a new file name because hosts reload an icon only when
// its name changes.
#pragma once

#include <memory>

#include "shell/tray.h"
#include "base/result.h"

namespace tulv::shell {

Result<std::unique_ptr<Tray>> create_linux_tray();

// Every menu widget carries its entry id under this GObject data key.
inline constexpr const char* kTrayEntryIdKey = "tulv-tray-entry-id";

// The toolkit objects behind an icon made by `create_linux_tray`, for the
// tests that look at what the desktop is given: the AppIndicator and the
// GtkMenu. Null for icons of any other tray.
void* native_indicator(TrayIcon& icon);
void* native_menu(TrayIcon& icon);

}  // namespace tulv::shell
