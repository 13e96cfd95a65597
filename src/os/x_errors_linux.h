// Protocol errors on our own X connections. Xlib reports an error (a window
// that closed between two questions) to one process-wide handler, whose
// default ends the process and which GTK has replaced for its connection.
// Connections registered here have their errors noted instead; every other
// connection's go on to the handler installed before ours.
//
// Any thread; a connection is used by one thread at a time.
#pragma once

#include <X11/Xlib.h>

namespace tulv::os::x_errors {

// From now on errors of `display` are noted, not reported.
void quiet(Display* display);
// Before the connection closes.
void forget(Display* display);
// Whether an error of `display` was noted since the last call.
bool take(Display* display);

}  // namespace tulv::os::x_errors
