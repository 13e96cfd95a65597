#include "os/x_errors_linux.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace tulv::os::x_errors {
namespace {

std::mutex g_mutex;
// Each quiet connection with whether an error came since the last look.
std::vector<std::pair<Display*, bool>> g_displays;
XErrorHandler g_previous_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* event) {
    {
        std::lock_guard lock(g_mutex);
        for (auto& [quiet_display, seen] : g_displays)
            if (quiet_display == display) {
                seen = true;
                return 0;
            }
    }
    return g_previous_handler ? g_previous_handler(display, event) : 0;
}

}  // namespace

void quiet(Display* display) {
    static std::once_flag once;
    std::call_once(once, [] { g_previous_handler = XSetErrorHandler(on_x_error); });
    std::lock_guard lock(g_mutex);
    g_displays.emplace_back(display, false);
}

void forget(Display* display) {
    std::lock_guard lock(g_mutex);
    std::erase_if(g_displays, [display](const auto& entry) { return entry.first == display; });
}

void DisplayClose::operator()(Display* display) const {
    forget(display);
    XCloseDisplay(display);
}

bool take(Display* display) {
    std::lock_guard lock(g_mutex);
    for (auto& [quiet_display, seen] : g_displays)
        if (quiet_display == display) return std::exchange(seen, false);
    return false;
}

}  // namespace tulv::os::x_errors
