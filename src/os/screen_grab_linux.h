// The screen grab on X11: Xlib on a connection of its own (opened at the
// first call and kept, so a grab never touches the GTK loop), the monitors
// of XRandR's `XRRGetMonitors` in its order with its primary flag (the first
// one when the server marks none), the
// pixels copied from the root window through shared memory (XShm) where the
// server offers it, else by `XGetImage`. A frozen monitor's picture is a
// pixmap the server copies from the root, shown as the background of an
// override-redirect window over the monitor (the server paints it, no
// client draws); its grabs read that pixmap.
//
// Native Wayland windows are not on the X root window: under a Wayland
// session only XWayland windows are grabbed.
#pragma once

#include <memory>

#include "os/screen_grab.h"

namespace tulv::os {

std::unique_ptr<ScreenGrabber> create_x_screen_grabber();

// The openers of `create_x_screen_grabber`; one for the process, it holds
// nothing.
ScreenGrabbers& x_screen_grabbers();

}  // namespace tulv::os
