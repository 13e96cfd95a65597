// A window of another program for the attention tests: a GTK window titled
// by the first argument, its `WM_CLASS` class the second when one is given. It prints "shown <xid>" once the window is mapped,
// and takes lines on its standard input: "title <text>" retitles the window
// and answers "titled"; "fullscreen" asks the window manager for full
// screen and answers "fullscreen" once it is; the end of the input ends the program.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <string>

#include "support/stdin_lines.h"

namespace {

GtkWidget* g_window = nullptr;

gboolean on_mapped(GtkWidget* widget, GdkEvent*, gpointer) {
    tulv::testing::say("shown " + std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(widget))));
    return FALSE;
}

bool g_fullscreen = false;
bool g_told_fullscreen = false;

// Full screen is told once the window manager has both set the state and
// given the window the whole screen (the configure event comes after the
// server applied the size).
void tell_fullscreen(int width, int height) {
    GdkWindow* root = gdk_get_default_root_window();
    if (!g_fullscreen || g_told_fullscreen || width != gdk_window_get_width(root) ||
        height != gdk_window_get_height(root))
        return;
    g_told_fullscreen = true;
    tulv::testing::say("fullscreen");
}

gboolean on_state(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
    g_fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
    tell_fullscreen(gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
    return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer) {
    tell_fullscreen(event->width, event->height);
    return FALSE;
}

void on_line(const std::string& line) {
    if (line == "fullscreen") gtk_window_fullscreen(GTK_WINDOW(g_window));
    if (line.starts_with("title ")) {
        gtk_window_set_title(GTK_WINDOW(g_window), line.substr(6).c_str());
        tulv::testing::say("titled");
    }
}

constexpr tulv::testing::StdinHandlers kHandlers{on_line, gtk_main_quit};

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc > 2) gdk_set_program_class(argv[2]);
    g_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(g_window), argc > 1 ? argv[1] : "window");
    gtk_window_set_default_size(GTK_WINDOW(g_window), 320, 200);
    g_signal_connect(g_window, "map-event", G_CALLBACK(on_mapped), nullptr);
    g_signal_connect(g_window, "window-state-event", G_CALLBACK(on_state), nullptr);
    g_signal_connect(g_window, "configure-event", G_CALLBACK(on_configure), nullptr);
    tulv::testing::watch_stdin_lines(kHandlers);
    gtk_widget_show_all(g_window);
    gtk_main();
    return 0;
}
