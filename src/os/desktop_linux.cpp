#include "os/desktop_linux.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

namespace tulv::os {
namespace {

// Xlib reports a protocol error (the active window closed between two
// questions) to one process-wide handler, whose default ends the process and
// which GTK has replaced for its own connection. Ours answers for our
// connections only and hands every other error to the handler before it.
std::atomic<Display*> g_quiet_display{nullptr};
std::atomic<bool> g_x_error{false};
XErrorHandler g_previous_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* event) {
    if (display == g_quiet_display.load()) {
        g_x_error.store(true);
        return 0;
    }
    return g_previous_handler ? g_previous_handler(display, event) : 0;
}

void install_error_handler() {
    static std::once_flag once;
    std::call_once(once, [] { g_previous_handler = XSetErrorHandler(on_x_error); });
}

struct DisplayClose {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

class XDesktop final : public Desktop {
public:
    ~XDesktop() override {
        if (m_display) g_quiet_display.store(nullptr);
    }

    Result<bool> fullscreen_in_front() override {
        std::lock_guard lock(m_mutex);
        if (!m_display) {
            install_error_handler();
            m_display.reset(XOpenDisplay(nullptr));
            if (!m_display) return fail("无法连接 X 显示。");
            g_quiet_display.store(m_display.get());
        }
        g_x_error.store(false);
        const bool answer = check();
        XSync(m_display.get(), False);
        // An error means the window went away while we looked: nothing in front.
        return answer && !g_x_error.load();
    }

private:
    Atom atom(const char* name) { return XInternAtom(m_display.get(), name, False); }

    // The 32-bit items of a property, none when it is missing.
    std::optional<std::vector<unsigned long>> property(Window window, const char* name, Atom type) {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(m_display.get(), window, atom(name), 0, 1024, False, type, &actual,
                                              &format, &count, &after, &data);
        if (status != Success || actual == None || format != 32 || !data) {
            if (data) XFree(data);
            return std::nullopt;
        }
        const auto* items = reinterpret_cast<unsigned long*>(data);
        std::vector<unsigned long> out(items, items + count);
        XFree(data);
        return out;
    }

    std::optional<Window> single_window(Window window, const char* name) {
        auto items = property(window, name, XA_WINDOW);
        if (!items || items->empty() || (*items)[0] == 0) return std::nullopt;
        return static_cast<Window>((*items)[0]);
    }

    bool check() {
        Display* display = m_display.get();
        const Window root = DefaultRootWindow(display);
        // Without an EWMH window manager nobody says what is in front.
        if (!single_window(root, "_NET_SUPPORTING_WM_CHECK")) return false;
        const auto active = single_window(root, "_NET_ACTIVE_WINDOW");
        if (!active) return false;
        if (auto pid = property(*active, "_NET_WM_PID", XA_CARDINAL); pid && !pid->empty() && (*pid)[0] == unsigned(getpid()))
            return false;
        if (auto states = property(*active, "_NET_WM_STATE", XA_ATOM)) {
            const Atom fullscreen = atom("_NET_WM_STATE_FULLSCREEN");
            if (std::find(states->begin(), states->end(), fullscreen) != states->end()) return true;
        }
        return covers_a_monitor(*active, root);
    }

    bool covers_a_monitor(Window window, Window root) {
        Display* display = m_display.get();
        Window ignored_root = 0, child = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (!XGetGeometry(display, window, &ignored_root, &x, &y, &width, &height, &border, &depth)) return false;
        if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child)) return false;
        long left = x, top = y, right = x + long(width), bottom = y + long(height);
        if (auto frame = property(window, "_NET_FRAME_EXTENTS", XA_CARDINAL); frame && frame->size() == 4) {
            left -= long((*frame)[0]);
            right += long((*frame)[1]);
            top -= long((*frame)[2]);
            bottom += long((*frame)[3]);
        }
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
        bool covered = false;
        for (int i = 0; i < count && !covered; ++i) {
            const auto& m = monitors[i];
            covered = left <= m.x && top <= m.y && right >= m.x + m.width && bottom >= m.y + m.height;
        }
        if (monitors) XRRFreeMonitors(monitors);
        if (count == 0)
            covered = left <= 0 && top <= 0 && right >= DisplayWidth(display, DefaultScreen(display)) &&
                      bottom >= DisplayHeight(display, DefaultScreen(display));
        return covered;
    }

    std::mutex m_mutex;
    std::unique_ptr<Display, DisplayClose> m_display;
};

}  // namespace

std::unique_ptr<Desktop> create_x_desktop() { return std::make_unique<XDesktop>(); }

}  // namespace tulv::os
