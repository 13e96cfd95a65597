#include "shell/windows_linux.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/identity.h"
#include "log/logger.h"
#include "shell/config.h"
#include "shell/main_loop_linux.h"
#include "shell/pages_linux.h"
#include "shell/shell_state_linux.h"

namespace tulv::shell {
namespace {

// How long a closed window's page may take to leave before it counts as no
// longer answering (and is ended once no other page loads).
constexpr std::chrono::seconds kRetireLimit{5};

// Full screen on the GDK monitor that holds the point (the first one when
// none does): set before mapping, the window manager places it there at once.
void fullscreen_on_monitor(GtkWindow* window, PhysicalPosition point) {
    GdkDisplay* display = gdk_display_get_default();
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
    const int count = gdk_display_get_n_monitors(display);
    int chosen = 0;
    for (int i = 0; i < count; ++i) {
        GdkRectangle area{};
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        gdk_monitor_get_geometry(monitor, &area);
        const int scale = gdk_monitor_get_scale_factor(monitor);
        const int x = point.x / std::max(1, scale), y = point.y / std::max(1, scale);
        if (x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height) {
            chosen = i;
            break;
        }
    }
    gtk_window_fullscreen_on_monitor(window, screen, chosen);
}

WindowEvent window_event(WindowEventKind kind, const std::string& label) {
    WindowEvent e;
    e.kind = kind;
    e.label = label;
    return e;
}

// In the middle of the primary display's work area (GDK's first display
// where none is marked primary), never above or left of it. GTK's own
// centring takes the display under the pointer instead.
void centre_on_primary(GtkWindow* window, LogicalSize size) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle work;
    gdk_monitor_get_workarea(monitor, &work);
    const int width = int(std::lround(size.width)), height = int(std::lround(size.height));
    gtk_window_move(window, work.x + std::max(0, (work.width - width) / 2), work.y + std::max(0, (work.height - height) / 2));
}

// Every hint is set before the window is first mapped: window managers
// apply keep-above, skip-taskbar and no-focus reliably only then.
void set_window_hints(GtkWindow* window, const WindowOptions& o) {
    gtk_window_set_title(window, o.title.empty() ? std::string(identity::kProductName).c_str() : o.title.c_str());
    gtk_window_set_default_size(window, std::max(1, int(std::lround(o.size.width))),
                                std::max(1, int(std::lround(o.size.height))));
    // Asked of the window, as `set_size` asks later.
    if (!o.resizable)
        gtk_widget_set_size_request(GTK_WIDGET(window), std::max(1, int(std::lround(o.size.width))),
                                    std::max(1, int(std::lround(o.size.height))));
    if (o.min_size) {
        GdkGeometry geometry{};
        geometry.min_width = int(std::lround(o.min_size->width));
        geometry.min_height = int(std::lround(o.min_size->height));
        gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(window, o.resizable);
    gtk_window_set_decorated(window, o.decorations);
    if (o.centred) centre_on_primary(window, o.size);
    if (o.fullscreen_on) fullscreen_on_monitor(window, *o.fullscreen_on);
    gtk_window_set_keep_above(window, o.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, o.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, o.skip_taskbar);
    gtk_window_set_accept_focus(window, o.focusable);
    gtk_window_set_focus_on_map(window, o.focusable);
}

void set_background(GtkWidget* window, WebKitWebView* view, const WindowOptions& o) {
    if (o.transparent) {
        // Transparent areas show the desktop only under a compositing
        // manager; without one X paints them black.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
            gtk_widget_set_visual(window, visual);
        gtk_widget_set_app_paintable(window, TRUE);
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    } else if (o.background) {
        GdkRGBA colour{o.background->r / 255.0, o.background->g / 255.0, o.background->b / 255.0,
                       o.background->a / 255.0};
        webkit_web_view_set_background_color(view, &colour);
    }
}

// A full URL as given; an app page resolved against the app origin.
std::string page_uri(const std::string& url) {
    if (url.find("://") != std::string::npos || url.starts_with("data:") || url.starts_with("about:")) return url;
    return std::string(shell::config::kAppOrigin) + "/" + std::string(url.starts_with('/') ? url.substr(1) : url);
}

}  // namespace

// What GTK and WebKit call about a window, with its state.
struct LinuxWindows::Signals {
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data);
    static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer data);
    static void on_destroy(GtkWidget* widget, gpointer data);
    static void on_retired_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
    static gboolean on_focus_change(GtkWidget* widget, GdkEventFocus* event, gpointer data);
    static void on_scale_changed(GObject* object, GParamSpec* spec, gpointer data);
    static void on_visible_changed(GObject* object, GParamSpec* spec, gpointer data);
};

LinuxWindows::LinuxWindows(LinuxShellState& shared, LinuxPages& pages) : m_shared(shared), m_pages(pages) {}

LinuxWindows::~LinuxWindows() {
    for (auto& [label, w] : m_shared.windows) {
        w->disconnect();
        gtk_widget_destroy(w->window);
    }
    m_shared.windows.clear();
    while (!m_retiring.empty()) finish_retiring(m_retiring.back().get());
}

void LinuxWindows::set_window_event_handler(std::function<void(WindowEvent&)> handler) {
    m_window_events = std::move(handler);
}

std::vector<std::string> LinuxWindows::window_labels() const {
    std::vector<std::string> out;
    for (const auto& [label, w] : m_shared.windows) out.push_back(label);
    return out;
}

Result<> LinuxWindows::show(std::string_view label) {
    auto* w = TRY(m_shared.find(label));
    gtk_widget_show_all(w->window);
    return {};
}

Result<> LinuxWindows::hide(std::string_view label) {
    auto* w = TRY(m_shared.find(label));
    if (w->ends_when_hidden) {
        retire(std::string(label));
        return {};
    }
    gtk_widget_hide(w->window);
    return {};
}

Result<> LinuxWindows::close(std::string_view label) {
    auto* w = TRY(m_shared.find(label));
    gtk_window_close(GTK_WINDOW(w->window));
    return {};
}

Result<> LinuxWindows::destroy(std::string_view label) {
    TRY(m_shared.find(label));
    retire(std::string(label));
    return {};
}

Result<> LinuxWindows::minimize(std::string_view label) {
    gtk_window_iconify(GTK_WINDOW(TRY(m_shared.find(label))->window));
    return {};
}

Result<> LinuxWindows::unminimize(std::string_view label) {
    gtk_window_deiconify(GTK_WINDOW(TRY(m_shared.find(label))->window));
    return {};
}

Result<> LinuxWindows::focus(std::string_view label) {
    take_focus(*TRY(m_shared.find(label)));
    return {};
}

Result<bool> LinuxWindows::is_visible(std::string_view label) const {
    return static_cast<bool>(gtk_widget_get_visible(TRY(m_shared.find(label))->window));
}

std::optional<bool> LinuxWindows::known_visibility(std::string_view label) const {
    auto visibility = m_visibility.lock_ignoring_poison();
    const auto it = visibility->find(label);
    if (it == visibility->end()) return std::nullopt;
    return it->second;
}

// Main thread: the record `known_visibility` reads (nullopt: gone).
void LinuxWindows::note_visibility(std::string_view label, std::optional<bool> visible) {
    auto visibility = m_visibility.lock_ignoring_poison();
    if (visible)
        visibility->insert_or_assign(std::string(label), *visible);
    else if (const auto it = visibility->find(label); it != visibility->end())
        visibility->erase(it);
}

// A page torn down while another page of the shared web process loads
// leaves that process spinning, with every window in it frozen
// (WebKitGTK 2.50); a page that first navigates away is torn down in
// order. So a closing window leaves the list at once (its label is free
// again and the core hears `destroyed`), hides, loads about:blank, and is
// destroyed once that has loaded. A page that has not left after five
// seconds no longer answers; it is ended too, but only while no other
// page loads: on a busy machine about:blank alone can take that long,
// and the shared process froze for good, every window with it, where a
// window opened just as such a page was being ended.
void LinuxWindows::retire(const std::string& label) {
    auto node = m_shared.windows.extract(label);
    if (node.empty()) return;
    auto& w = *node.mapped();
    w.disconnect();
    note_visibility(label, std::nullopt);
    gtk_widget_hide(w.window);
    w.connect(w.view, "load-changed", G_CALLBACK(guarded<&Signals::on_retired_load>));
    webkit_web_view_load_uri(w.view, "about:blank");
    post_to_main_loop([this, alive = std::weak_ptr<bool>(m_shared.alive), state = &w] {
        if (!alive.expired()) mark_overdue(state);
    }, kRetireLimit);
    m_retiring.push_back(std::move(node.mapped()));
    WindowEvent e = window_event(WindowEventKind::destroyed, label);
    fire(e);
}

void LinuxWindows::mark_overdue(WindowState* state) {
    auto it = std::ranges::find_if(m_retiring, [state](const auto& w) { return w.get() == state; });
    if (it == m_retiring.end()) return;
    (*it)->overdue = true;
    end_overdue_pages();
}

// Whether a page is loading whose load an ending page could freeze: a
// window's, or a closed one's that is still leaving in time.
bool LinuxWindows::a_page_loads() const {
    for (const auto& [label, w] : m_shared.windows)
        if (webkit_web_view_is_loading(w->view)) return true;
    return std::ranges::any_of(m_retiring,
                               [](const auto& w) { return !w->overdue && webkit_web_view_is_loading(w->view); });
}

// Ends the overdue pages once no page loads: asked again after the end
// of every load, from the loop, when the view no longer counts itself
// as loading.
void LinuxWindows::end_overdue_pages_later() {
    if (m_retiring.empty()) return;
    post_to_main_loop([this, alive = std::weak_ptr<bool>(m_shared.alive)] {
        if (!alive.expired()) end_overdue_pages();
    });
}

void LinuxWindows::end_overdue_pages() {
    if (a_page_loads()) return;
    std::vector<WindowState*> due;
    for (const auto& w : m_retiring)
        if (w->overdue) due.push_back(w.get());
    for (auto* w : due) {
        log::log_process_event(log::LogLevel::warn, "closed_page_ended", nlohmann::json{{"label", w->label}});
        finish_retiring(w);
    }
}

void LinuxWindows::finish_retiring(WindowState* state) {
    auto it = std::ranges::find_if(m_retiring, [state](const auto& w) { return w.get() == state; });
    if (it == m_retiring.end()) return;
    auto w = std::move(*it);
    m_retiring.erase(it);
    w->disconnect();
    gtk_widget_destroy(w->window);
}

// Raises the window and gives the keyboard to its page.
void LinuxWindows::take_focus(WindowState& w) {
    gtk_window_present(GTK_WINDOW(w.window));
    gtk_widget_grab_focus(GTK_WIDGET(w.view));
}

void LinuxWindows::fire(WindowEvent& event) {
    if (m_window_events) m_window_events(event);
}

void LinuxWindows::connect_window(WindowState& w) {
    m_pages.watch(w);
    w.connect(w.view, "load-changed", G_CALLBACK(guarded<&Signals::on_load_changed>));
    w.connect(w.window, "configure-event", G_CALLBACK(guarded<&Signals::on_configure>));
    w.connect(w.window, "delete-event", G_CALLBACK(guarded<&Signals::on_delete>));
    w.connect(w.window, "destroy", G_CALLBACK(guarded<&Signals::on_destroy>));
    w.connect(w.window, "focus-in-event", G_CALLBACK(guarded<&Signals::on_focus_change>));
    w.connect(w.window, "focus-out-event", G_CALLBACK(guarded<&Signals::on_focus_change>));
    w.connect(w.window, "notify::scale-factor", G_CALLBACK(guarded<&Signals::on_scale_changed>));
    w.connect(w.window, "notify::visible", G_CALLBACK(guarded<&Signals::on_visible_changed>));
}

void LinuxWindows::map_first(WindowState& w, const WindowOptions& o) {
    gtk_widget_show(GTK_WIDGET(w.view));
    if (o.visible) {
        gtk_widget_show(w.window);
        if (o.focusable) take_focus(w);
    } else {
        gtk_widget_realize(w.window);
        // The page's own focus stays when the window is shown later: a
        // window without a focus widget moves the focus into its web view
        // as a Tab does, which puts the page's focus on its first control,
        // ahead of the one the page chose.
        gtk_widget_grab_focus(GTK_WIDGET(w.view));
    }
}

Result<> LinuxWindows::create_window(const WindowOptions& o) {
    if (o.label.empty()) return fail("窗口需要一个名称。");
    if (m_shared.windows.contains(o.label)) return fail("窗口 " + o.label + " 已存在。");
    auto w = std::make_unique<WindowState>(*this, m_pages, o.label);
    w->ends_when_hidden = o.ends_when_hidden;
    w->view = m_pages.new_web_view(o);
    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_application_add_window(m_shared.app.get(), GTK_WINDOW(w->window));
    set_window_hints(GTK_WINDOW(w->window), o);
    set_background(w->window, w->view, o);
    if (o.zoom) webkit_web_view_set_zoom_level(w->view, *o.zoom);
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    connect_window(*w);
    w->loaded_uri = page_uri(o.url);
    webkit_web_view_load_uri(w->view, w->loaded_uri.c_str());
    map_first(*w, o);
    w->last_scale = gtk_widget_get_scale_factor(w->window);
    note_visibility(o.label, gtk_widget_get_visible(w->window));
    m_shared.windows.emplace(o.label, std::move(w));
    return {};
}

// The end of a load is when closed pages that are overdue may be ended.
void LinuxWindows::Signals::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<WindowState*>(data);
    if (event == WEBKIT_LOAD_FINISHED) w->windows.end_overdue_pages_later();
}

gboolean LinuxWindows::Signals::on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
    auto* w = static_cast<WindowState*>(data);
    int scale = gtk_widget_get_scale_factor(widget);
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    PhysicalPosition position{x * scale, y * scale};
    PhysicalSize size{event->width * scale, event->height * scale};
    if (position != w->last_position) {
        w->last_position = position;
        WindowEvent e = window_event(WindowEventKind::moved, w->label);
        e.position = position;
        w->windows.fire(e);
    }
    if (size != w->last_size) {
        w->last_size = size;
        WindowEvent e = window_event(WindowEventKind::resized, w->label);
        e.size = size;
        w->windows.fire(e);
    }
    return FALSE;
}

gboolean LinuxWindows::Signals::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<WindowState*>(data);
    WindowEvent e = window_event(WindowEventKind::close_requested, w->label);
    w->windows.fire(e);
    if (!e.prevent_close) w->windows.retire(w->label);
    return TRUE;
}

void LinuxWindows::Signals::on_retired_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto* w = static_cast<WindowState*>(data);
    auto& windows = w->windows;
    const char* uri = webkit_web_view_get_uri(view);
    if (uri && std::string_view(uri) == "about:blank") windows.finish_retiring(w);
    windows.end_overdue_pages_later();
}

void LinuxWindows::Signals::on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<WindowState*>(data);
    auto& windows = w->windows;
    std::string label = w->label;
    w->disconnect();
    windows.note_visibility(label, std::nullopt);
    auto node = windows.m_shared.windows.extract(label);
    WindowEvent e = window_event(WindowEventKind::destroyed, label);
    windows.fire(e);
}

gboolean LinuxWindows::Signals::on_focus_change(GtkWidget*, GdkEventFocus* event, gpointer data) {
    auto* w = static_cast<WindowState*>(data);
    WindowEvent e = window_event(event->in ? WindowEventKind::focused : WindowEventKind::unfocused, w->label);
    w->windows.fire(e);
    return FALSE;
}

void LinuxWindows::Signals::on_visible_changed(GObject*, GParamSpec*, gpointer data) {
    auto* w = static_cast<WindowState*>(data);
    w->windows.note_visibility(w->label, static_cast<bool>(gtk_widget_get_visible(w->window)));
}

void LinuxWindows::Signals::on_scale_changed(GObject*, GParamSpec*, gpointer data) {
    auto* w = static_cast<WindowState*>(data);
    int scale = gtk_widget_get_scale_factor(w->window);
    if (scale == w->last_scale) return;
    w->last_scale = scale;
    WindowEvent e = window_event(WindowEventKind::scale_changed, w->label);
    e.scale = double(scale);
    w->windows.fire(e);
}

}  // namespace tulv::shell
