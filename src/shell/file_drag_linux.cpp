#include "shell/file_drag_linux.h"

#include <cmath>
#include <utility>
#include <vector>

#include "shell/file_drag.h"
#include "shell/main_loop_linux.h"

namespace tulv::shell {

// One drag at a time: GTK gives a widget one drag context until it leaves or
// drops. The paths come with the first motion's data request, so "enter"
// goes out when they arrive, not at the first motion.
struct FileDragTarget::State : std::enable_shared_from_this<FileDragTarget::State> {
    GtkWidget* view = nullptr;
    std::string label;
    std::function<void(FileDrag)> sink;
    std::vector<gulong> handlers;

    GdkDragContext* context = nullptr;  // not owned: compared only
    bool requested = false;
    bool entered = false;
    bool dropping = false;
    PhysicalPosition position;
    guint repeat = 0;  // the timer that repeats "over" while the pointer rests

    void stop_repeat() {
        if (repeat) g_source_remove(repeat);
        repeat = 0;
    }
    void reset() {
        stop_repeat();
        context = nullptr;
        requested = entered = dropping = false;
    }
    void send(FileDragKind kind, std::vector<std::string> paths = {}) {
        sink(FileDrag{kind, label, std::move(paths), position});
    }
};

namespace {

using State = FileDragTarget::State;

constexpr const char* kUriList = "text/uri-list";
// X sends no motion while the pointer rests, and the page ends a drag it has
// not heard of for 3 s: a resting drag is told again, as a drop target hears
// of it elsewhere.
constexpr guint kOverRepeatMs = 1000;

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string(kUriList); }

bool offers_uri_list(GdkDragContext* context) {
    const GdkAtom wanted = uri_list_atom();
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == wanted) return true;
    return false;
}

PhysicalPosition physical(GtkWidget* widget, int x, int y) {
    const int scale = gtk_widget_get_scale_factor(widget);
    return {x * scale, y * scale};
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, int x, int y, guint time, gpointer data) {
    auto& s = *static_cast<State*>(data);
    if (context != s.context) {
        if (!offers_uri_list(context)) return FALSE;
        s.reset();
        s.context = context;
    }
    s.position = physical(widget, x, y);
    if (!s.requested) {
        s.requested = true;
        gtk_drag_get_data(widget, context, uri_list_atom(), time);
    } else if (s.entered) {
        s.send(FileDragKind::over);
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

gboolean repeat_over(gpointer data) {
    auto& s = *static_cast<State*>(data);
    if (!s.entered || s.dropping) {
        s.repeat = 0;
        return G_SOURCE_REMOVE;
    }
    s.send(FileDragKind::over);
    return G_SOURCE_CONTINUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, int, int, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
    auto& s = *static_cast<State*>(data);
    if (context != s.context) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::vector<std::string> paths;
    if (const int length = gtk_selection_data_get_length(selection); length > 0)
        paths = paths_from_uri_list(std::string_view(
            reinterpret_cast<const char*>(gtk_selection_data_get_data(selection)), std::size_t(length)));
    if (s.dropping) {
        const bool taken = !paths.empty();
        if (taken) s.send(FileDragKind::drop, std::move(paths));
        s.reset();
        gtk_drag_finish(context, taken, FALSE, time);
        return;
    }
    if (paths.empty() || s.entered) return;
    s.entered = true;
    s.send(FileDragKind::enter, std::move(paths));
    s.repeat = g_timeout_add(kOverRepeatMs, guarded<&repeat_over>, &s);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, int x, int y, guint time, gpointer data) {
    auto& s = *static_cast<State*>(data);
    if (context != s.context) return FALSE;
    s.dropping = true;
    s.position = physical(widget, x, y);
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
    return TRUE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
    auto& s = *static_cast<State*>(data);
    if (context != s.context) return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK sends "drag-leave" just before "drag-drop" as well: whether this
    // is a leave or the start of a drop is known only on a later turn.
    post_to_main_loop([weak = s.weak_from_this(), context] {
        const auto state = weak.lock();
        if (!state || state->context != context || state->dropping) return;
        const bool entered = state->entered;
        state->reset();
        if (entered) state->send(FileDragKind::leave);
    });
}

}  // namespace

FileDragTarget::FileDragTarget(GtkWidget* view, std::string label, std::function<void(FileDrag)> sink)
    : m_state(std::make_shared<State>()) {
    m_state->view = view;
    m_state->label = std::move(label);
    m_state->sink = std::move(sink);
    auto connect = [this, view](const char* signal, GCallback callback) {
        m_state->handlers.push_back(g_signal_connect(view, signal, callback, m_state.get()));
    };
    connect("drag-motion", G_CALLBACK(guarded<&on_motion>));
    connect("drag-data-received", G_CALLBACK(guarded<&on_data>));
    connect("drag-drop", G_CALLBACK(guarded<&on_drop>));
    connect("drag-leave", G_CALLBACK(guarded<&on_leave>));
}

FileDragTarget::~FileDragTarget() {
    m_state->stop_repeat();
    for (const gulong id : m_state->handlers)
        if (g_signal_handler_is_connected(m_state->view, id)) g_signal_handler_disconnect(m_state->view, id);
}

}  // namespace tulv::shell
