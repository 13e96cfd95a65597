#include "shell/screen_linux.h"

#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

#include "log/logger.h"
#include "shell/main_loop_linux.h"

namespace tulv::shell {
namespace {

void on_monitors_changed(GdkScreen*, gpointer data) { (void)static_cast<LinuxScreen*>(data)->monitors(); }

void on_composited_changed(GdkScreen* screen, gpointer) {
    log::log_process_event(log::LogLevel::info, "compositor_changed",
                           nlohmann::json{{"composited", gdk_screen_is_composited(screen) != FALSE}});
}

}  // namespace

LinuxScreen::LinuxScreen() {
    // Whether a compositing manager runs decides whether a transparent
    // window can be shown (the entrance asks): its coming and going is
    // logged, as GDK learns of it from the X server.
    m_composited_handler = g_signal_connect(gdk_screen_get_default(), "composited-changed",
                                            G_CALLBACK(guarded<&on_composited_changed>), nullptr);
    // Reports made off the loop read the monitors from this snapshot.
    m_monitors_handler =
        g_signal_connect(gdk_screen_get_default(), "monitors-changed", G_CALLBACK(guarded<&on_monitors_changed>), this);
    (void)monitors();
}

LinuxScreen::~LinuxScreen() {
    g_signal_handler_disconnect(gdk_screen_get_default(), m_composited_handler);
    g_signal_handler_disconnect(gdk_screen_get_default(), m_monitors_handler);
}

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
