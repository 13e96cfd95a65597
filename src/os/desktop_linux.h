// The desktop over Xlib, on a connection of its own to $DISPLAY opened at the
// first question: the window manager's active window (`_NET_ACTIVE_WINDOW`)
// is full-screen when its `_NET_WM_STATE` holds `_NET_WM_STATE_FULLSCREEN` or
// its frame covers one of the monitors. Only a normal window counts (type
// `_NET_WM_WINDOW_TYPE_NORMAL`, or no type and not transient for another
// window, as the window-manager rules read it): the desktop's icons window,
// docks, dialogs and the like never do, nor do windows of this process.
#pragma once

#include <memory>

#include "os/desktop.h"

namespace tulv::os {

std::unique_ptr<Desktop> create_x_desktop();

}  // namespace tulv::os
