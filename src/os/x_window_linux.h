// Window properties as the EWMH readers ask them on their own X connections:
// the items of a 32-bit property (atoms, windows, cardinals), and a property
// that names one window. Blocking (one round trip); the caller's connection.
#pragma once

#include <X11/Xlib.h>

#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.h"
#include "os/x_errors_linux.h"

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

// A reader's own X connection, opened on its first look and kept for the
// reader's life, so that a look from any thread never shares Xlib's state
// with GTK's. One look at a time.
class Connection {
public:
    // What `reader()` answered, and whether an X error arrived while it
    // read (usually: a window it asked about went away meanwhile). Errors of
    // earlier looks are discarded first. Fails when there is no display.
    template <class F>
    Result<std::pair<std::invoke_result_t<F&>, bool>> look(F&& reader) {
        std::lock_guard lock(m_mutex);
        if (!m_display) {
            m_display.reset(XOpenDisplay(nullptr));
            if (!m_display) return fail("无法连接 X 显示。");
            x_errors::quiet(m_display.get());
        }
        (void)x_errors::take(m_display.get());
        auto answer = reader();
        XSync(m_display.get(), False);
        const bool errored = x_errors::take(m_display.get());
        return std::pair{std::move(answer), errored};
    }

    // Only inside a look.
    Display* display() const { return m_display.get(); }
    Atom atom(const char* name) const { return XInternAtom(display(), name, False); }
    std::optional<std::vector<unsigned long>> property(Window window, const char* name, Atom type) const {
        return property32(display(), window, name, type);
    }
    std::optional<Window> single_window(Window window, const char* name) const {
        return x_window::single_window(display(), window, name);
    }

private:
    std::mutex m_mutex;
    x_errors::DisplayPtr m_display;
};

}  // namespace tulv::os::x_window
