#include "shell/window_geometry_linux.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "shell/shell_state_linux.h"

namespace tulv::shell {

LinuxWindowGeometry::LinuxWindowGeometry(LinuxShellState& shared) : m_shared(shared) {}

Result<> LinuxWindowGeometry::set_position(std::string_view label, PhysicalPosition p) {
    auto* w = TRY(m_shared.find(label));
    int scale = gtk_widget_get_scale_factor(w->window);
    gtk_window_move(GTK_WINDOW(w->window), p.x / scale, p.y / scale);
    return {};
}

Result<> LinuxWindowGeometry::set_size(std::string_view label, PhysicalSize s) {
    auto* w = TRY(m_shared.find(label));
    int scale = gtk_widget_get_scale_factor(w->window);
    int width = std::max(1, s.width / scale), height = std::max(1, s.height / scale);
    // A window the user cannot resize takes its size from its request.
    // Asked of the window, not of its web view: a web view once asked
    // for a size keeps the window from ever shrinking below it again
    // (measured: 585 px wide after asking for 570, then 555, then 540).
    if (!gtk_window_get_resizable(GTK_WINDOW(w->window))) gtk_widget_set_size_request(w->window, width, height);
    gtk_window_resize(GTK_WINDOW(w->window), width, height);
    return {};
}

Result<> LinuxWindowGeometry::begin_drag(std::string_view label) {
    auto* w = TRY(m_shared.find(label));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(w->window), 1, x, y, gtk_get_current_event_time());
    return {};
}

Result<PhysicalPosition> LinuxWindowGeometry::outer_position(std::string_view label) const {
    auto* w = TRY(m_shared.find(label));
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(w->window), &x, &y);
    int scale = gtk_widget_get_scale_factor(w->window);
    return PhysicalPosition{x * scale, y * scale};
}

Result<PhysicalSize> LinuxWindowGeometry::inner_size(std::string_view label) const {
    auto* w = TRY(m_shared.find(label));
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
    int scale = gtk_widget_get_scale_factor(w->window);
    return PhysicalSize{width * scale, height * scale};
}

Result<double> LinuxWindowGeometry::scale_factor(std::string_view label) const {
    return static_cast<double>(gtk_widget_get_scale_factor(TRY(m_shared.find(label))->window));
}

}  // namespace tulv::shell
