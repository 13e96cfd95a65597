#include "os/desktop_linux.h"

#include "os/x_window_linux.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tulv::os {
namespace {

constexpr std::string_view kTypePrefix = "_NET_WM_WINDOW_TYPE_";
constexpr std::string_view kNormalType = "_NET_WM_WINDOW_TYPE_NORMAL";

class XDesktop final : public Desktop {
public:
    Result<bool> fullscreen_in_front() override {
        auto looked = m_x.look([this] { return check(); });
        if (!looked) return std::unexpected(std::move(looked).error());
        // An error means the window went away while we looked: nothing in front.
        return looked->first && !looked->second;
    }

private:
    bool check() {
        Display* display = m_x.display();
        const Window root = DefaultRootWindow(display);
        // Without an EWMH window manager nobody says what is in front.
        if (!m_x.single_window(root, "_NET_SUPPORTING_WM_CHECK")) return false;
        const auto active = m_x.single_window(root, "_NET_ACTIVE_WINDOW");
        if (!active) return false;
        if (auto pid = m_x.property(*active, "_NET_WM_PID", XA_CARDINAL); pid && !pid->empty() && (*pid)[0] == unsigned(getpid()))
            return false;
        // The desktop's own icons window, a panel or a dialog can hold the
        // focus and span a display; none of them is a program the player
        // sits in front of.
        if (!is_normal_window(*active)) return false;
        if (auto states = m_x.property(*active, "_NET_WM_STATE", XA_ATOM)) {
            const Atom fullscreen = m_x.atom("_NET_WM_STATE_FULLSCREEN");
            if (std::find(states->begin(), states->end(), fullscreen) != states->end()) return true;
        }
        return covers_a_monitor(*active, root);
    }

    // A window's type as its window manager reads it: the first of the
    // types it lists that the desktop's window-manager rules name (a
    // toolkit's own types before it are skipped). A window that names none
    // is normal, unless it is transient for another window, which makes it
    // a dialog.
    bool is_normal_window(Window window) {
        if (auto types = m_x.property(window, "_NET_WM_WINDOW_TYPE", XA_ATOM)) {
            for (const auto type : *types) {
                const auto name = atom_name(type);
                if (name.starts_with(kTypePrefix)) return name == kNormalType;
            }
        }
        Window owner = 0;
        return !XGetTransientForHint(m_x.display(), window, &owner);
    }

    std::string atom_name(unsigned long value) {
        char* name = XGetAtomName(m_x.display(), value);
        if (!name) return {};
        std::string out(name);
        XFree(name);
        return out;
    }

    bool covers_a_monitor(Window window, Window root) {
        Display* display = m_x.display();
        const auto frame = x_window::frame_of(display, window, root);
        if (!frame) return false;
        auto monitors = x_window::monitors(display, root);
        if (monitors.empty())
            monitors.push_back({0, 0, DisplayWidth(display, DefaultScreen(display)),
                                DisplayHeight(display, DefaultScreen(display))});
        return std::ranges::any_of(monitors, [&](const x_window::Frame& m) { return x_window::covers(*frame, m); });
    }

    x_window::Connection m_x;
};

}  // namespace

std::unique_ptr<Desktop> create_x_desktop() { return std::make_unique<XDesktop>(); }

}  // namespace tulv::os
