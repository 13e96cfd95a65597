// The desktop over Xlib, on a connection of its own to $DISPLAY opened at the
// first question: the window manager's active window (`_NET_ACTIVE_WINDOW`)
// is full-screen when its `_NET_WM_STATE` holds `_NET_WM_STATE_FULLSCREEN` or
// its frame covers one of the monitors; windows of this process never count.
#pragma once

#include <memory>

#include "os/desktop.h"

namespace tulv::os {

std::unique_ptr<Desktop> create_x_desktop();

}  // namespace tulv::os
