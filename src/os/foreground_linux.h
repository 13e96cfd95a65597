// The desktop as the attention loop senses it on X11.
//
// Foreground: the EWMH window manager's `_NET_ACTIVE_WINDOW`, asked on an X
// connection of our own (opened at the first question, kept), so no query
// touches the GTK loop. Its process comes from the X-Resource extension
// (the client's pid as the server knows it), else from `_NET_WM_PID`. Skipped:
// windows of this program (its process tree, `sound_check::is_own_process`),
// desktop and dock windows, hidden (minimised) ones.
// `title` is `_NET_WM_NAME`, else `WM_NAME`; `process` the lower-cased file
// name of /proc/<pid>/exe (its `comm` where the link cannot be read); `app`
// the Name of the desktop entry whose `StartupWMClass`, id or executable
// matches the window's `WM_CLASS` or process, else the `WM_CLASS` class,
// else the process; its last path component, a trailing ".exe" (exact case)
// left off. Full screen: the frame (with `_NET_FRAME_EXTENTS`)
// covers the XRandR monitor it overlaps most, within 2 pixels.
//
// Native Wayland windows are invisible to EWMH: under a Wayland session only
// XWayland windows are seen.
//
// Blocking; one connection, used by one caller at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "os/senses.h"
#include "os/sound_check.h"

namespace tulv::os {

// Whether a window's process is this program's.
using OwnProcess = std::function<bool(std::int64_t pid)>;

std::unique_ptr<Senses> create_linux_senses(OwnProcess ours = sound_check::is_own_process);

}  // namespace tulv::os
