#include "os/x_window_linux.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

namespace tulv::os::x_window {

std::optional<std::vector<unsigned long>> property32(Display* display, Window window, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, type,
                                          &actual, &format, &count, &after, &data);
    if (status != Success || actual == None || format != 32 || !data) {
        if (data) XFree(data);
        return std::nullopt;
    }
    const auto* items = reinterpret_cast<unsigned long*>(data);
    std::vector<unsigned long> out(items, items + count);
    XFree(data);
    return out;
}

std::optional<Window> single_window(Display* display, Window window, const char* name) {
    auto items = property32(display, window, name, XA_WINDOW);
    if (!items || items->empty() || (*items)[0] == 0) return std::nullopt;
    return static_cast<Window>((*items)[0]);
}

std::optional<Frame> frame_of(Display* display, Window window, Window root) {
    Window ignored_root = 0, child = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, window, &ignored_root, &x, &y, &width, &height, &border, &depth)) return std::nullopt;
    if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child)) return std::nullopt;
    Frame frame{x, y, x + long(width), y + long(height)};
    if (auto extents = property32(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL); extents && extents->size() == 4) {
        frame.left -= long((*extents)[0]);
        frame.right += long((*extents)[1]);
        frame.top -= long((*extents)[2]);
        frame.bottom += long((*extents)[3]);
    }
    return frame;
}

std::vector<Frame> monitors(Display* display, Window root) {
    int count = 0;
    XRRMonitorInfo* found = XRRGetMonitors(display, root, True, &count);
    std::vector<Frame> out;
    for (int i = 0; i < count; ++i) {
        const auto& m = found[i];
        out.push_back({m.x, m.y, long(m.x) + m.width, long(m.y) + m.height});
    }
    if (found) XRRFreeMonitors(found);
    return out;
}

long overlap(const Frame& frame, const Frame& area) {
    const long w = std::max(0L, std::min(frame.right, area.right) - std::max(frame.left, area.left));
    const long h = std::max(0L, std::min(frame.bottom, area.bottom) - std::max(frame.top, area.top));
    return w * h;
}

bool covers(const Frame& frame, const Frame& area, long tolerance) {
    return frame.left <= area.left + tolerance && frame.top <= area.top + tolerance &&
           frame.right >= area.right - tolerance && frame.bottom >= area.bottom - tolerance;
}

}  // namespace tulv::os::x_window
