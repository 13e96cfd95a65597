#include "shell/screen_linux.h"

#include <gtk/gtk.h>

namespace tulv::shell {

bool LinuxScreen::is_composited() const { return gdk_screen_is_composited(gdk_screen_get_default()); }

std::vector<Monitor> LinuxScreen::monitors() const {
    std::vector<Monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    int n = gdk_display_get_n_monitors(display);
    // GDK's primary, which on X11 is the first monitor when no output is
    // marked primary (a plain Xvfb, some single-display setups).
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    for (int i = 0; i < n; ++i) {
        GdkMonitor* m = gdk_display_get_monitor(display, i);
        GdkRectangle geometry, work;
        gdk_monitor_get_geometry(m, &geometry);
        gdk_monitor_get_workarea(m, &work);
        int scale = gdk_monitor_get_scale_factor(m);
        const char* model = gdk_monitor_get_model(m);
        // No model, no name: an index would follow the enumeration
        // order and make an unchanged set of displays look changed.
        out.push_back(Monitor{model ? model : "",
                              {geometry.x * scale, geometry.y * scale},
                              {geometry.width * scale, geometry.height * scale},
                              {work.x * scale, work.y * scale},
                              {work.width * scale, work.height * scale},
                              static_cast<double>(scale),
                              m == primary,
                              gdk_monitor_get_refresh_rate(m) / 1000.0});
    }
    *m_known_monitors.lock_ignoring_poison() = out;
    return out;
}

std::vector<Monitor> LinuxScreen::known_monitors() const { return *m_known_monitors.lock_ignoring_poison(); }

PhysicalPosition LinuxScreen::cursor_position() const {
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y);
    int scale = m ? gdk_monitor_get_scale_factor(m) : 1;
    return {x * scale, y * scale};
}

bool LinuxScreen::left_button_down() const {
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    GdkModifierType mask{};
    gdk_window_get_device_position(gdk_get_default_root_window(), pointer, nullptr, nullptr, &mask);
    return (mask & GDK_BUTTON1_MASK) != 0;
}

}  // namespace tulv::shell
