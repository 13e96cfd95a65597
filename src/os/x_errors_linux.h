// Protocol errors on our own X connections. Xlib reports an error (a window
// that closed between two questions) to one process-wide handler, whose
// default ends the process and which GTK has replaced for its connection.
// Connections registered here have their errors noted instead; every other
// connection's go on to the handler installed before ours.
//
// Any thread; a connection is used by one thread at a time.
#pragma once

#include <X11/Xlib.h>

#include <memory>

namespace tulv::os::x_errors {

// From now on errors of `display` are noted, not reported.
void quiet(Display* display);
// Before the connection closes.
void forget(Display* display);
// Whether an error of `display` was noted since the last call.
bool take(Display* display);

// Closes a connection of our own, forgetting it first (harmless for one that
// was never made quiet): a later connection may get the same address.
struct DisplayClose {
    void operator()(Display* display) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayClose>;

}  // namespace tulv::os::x_errors
