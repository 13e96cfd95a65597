#include "shell/window_input_linux.h"

#include <gtk/gtk.h>

#include <memory>

#include "shell/shell_state_linux.h"
#include "shell/x_shape_linux.h"

namespace tulv::shell {
namespace {

struct RegionDestroy {
    void operator()(cairo_region_t* r) const { cairo_region_destroy(r); }
};
using RegionPtr = std::unique_ptr<cairo_region_t, RegionDestroy>;

RegionPtr region_from(const std::vector<Rect>& rects) {
    RegionPtr region(cairo_region_create());
    for (const auto& r : rects) {
        cairo_rectangle_int_t c{r.x, r.y, r.width, r.height};
        cairo_region_union_rectangle(region.get(), &c);
    }
    return region;
}

}  // namespace

LinuxWindowInput::LinuxWindowInput(LinuxShellState& shared) : m_shared(shared) {}

Result<> LinuxWindowInput::set_focusable(std::string_view label, bool focusable) {
    auto* w = TRY(m_shared.find(label));
    gtk_window_set_accept_focus(GTK_WINDOW(w->window), focusable);
    gtk_window_set_focus_on_map(GTK_WINDOW(w->window), focusable);
    return {};
}

Result<> LinuxWindowInput::set_ignore_cursor_events(std::string_view label, bool ignore) {
    auto* w = TRY(m_shared.find(label));
    w->ignore_cursor = ignore;
    apply_input_shape(*w);
    return {};
}

Result<> LinuxWindowInput::set_input_shape(std::string_view label, std::vector<Rect> rects) {
    auto* w = TRY(m_shared.find(label));
    w->input_shape = std::move(rects);
    apply_input_shape(*w);
    return {};
}

Result<> LinuxWindowInput::set_physical_shape(std::string_view label, std::vector<Rect> rects) {
    return set_x_shape(TRY(m_shared.find(label))->window, rects);
}

Result<> LinuxWindowInput::set_visible_shape(std::string_view label, std::vector<Rect> rects) {
    auto* w = TRY(m_shared.find(label));
    if (rects.empty()) {
        gtk_widget_shape_combine_region(w->window, nullptr);
    } else {
        auto region = region_from(rects);
        gtk_widget_shape_combine_region(w->window, region.get());
    }
    return {};
}

void LinuxWindowInput::apply_input_shape(WindowState& w) {
    if (w.ignore_cursor) {
        auto empty = region_from({});
        gtk_widget_input_shape_combine_region(w.window, empty.get());
    } else if (w.input_shape.empty()) {
        gtk_widget_input_shape_combine_region(w.window, nullptr);
    } else {
        auto region = region_from(w.input_shape);
        gtk_widget_input_shape_combine_region(w.window, region.get());
    }
}

}  // namespace tulv::shell
