// Window properties as the EWMH readers ask them on their own X connections:
// the items of a 32-bit property (atoms, windows, cardinals), and a property
// that names one window. Blocking (one round trip); the caller's connection.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <vector>

namespace tulv::os::x_window {

// None when the property is missing or not 32-bit.
std::optional<std::vector<unsigned long>> property32(Display* display, Window window, const char* name, Atom type);

// The first window the property names; none for a missing property or 0.
std::optional<Window> single_window(Display* display, Window window, const char* name);

// A window's frame in root coordinates: its area with the decorations the
// window manager adds (`_NET_FRAME_EXTENTS`). None when the window is gone.
struct Frame {
    long left = 0;
    long top = 0;
    long right = 0;
    long bottom = 0;
};
std::optional<Frame> frame_of(Display* display, Window window, Window root);

// The monitors XRandR reports, in its order, as areas in root coordinates;
// empty when it reports none.
std::vector<Frame> monitors(Display* display, Window root);

// How much of `frame` lies on `area`, in square pixels.
long overlap(const Frame& frame, const Frame& area);

// Whether `frame` covers `area`, each edge allowed `tolerance` pixels short.
bool covers(const Frame& frame, const Frame& area, long tolerance = 0);

}  // namespace tulv::os::x_window
