// Global shortcuts on X11 through keybinder-3.0, which grabs the key
// combination on the root window. Main thread only, after GTK is initialised
// on an X11 display.
#pragma once

#include <memory>

#include "shell/shortcuts.h"
#include "base/result.h"

namespace tulv::shell {

// Fails when the display is not X11 (keybinder grabs keys with Xlib only).
Result<std::unique_ptr<GlobalShortcuts>> create_linux_shortcuts();

}  // namespace tulv::shell
