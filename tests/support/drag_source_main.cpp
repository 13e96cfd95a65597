// Another program's files to drag, for the drop tests: a small GTK window at
// the position the first two arguments give, offering the files named by
// the rest as `text/uri-list` to a drag that starts on it. It prints
// "shown" once the window is mapped, "drag begun" when a drag starts and
// "drag ended" when it is over; the end of its input ends the program.
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/stdin_lines.h"

namespace {

std::vector<std::string> g_uris;

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
    tulv::testing::say("shown");
    return FALSE;
}

void on_begin(GtkWidget*, GdkDragContext*, gpointer) { tulv::testing::say("drag begun"); }

void on_end(GtkWidget*, GdkDragContext*, gpointer) { tulv::testing::say("drag ended"); }

void on_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    std::vector<gchar*> uris;
    for (auto& uri : g_uris) uris.push_back(uri.data());
    uris.push_back(nullptr);
    gtk_selection_data_set_uris(data, uris.data());
}

void ignore_line(const std::string&) {}

constexpr tulv::testing::StdinHandlers kHandlers{ignore_line, gtk_main_quit};

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 4) return 2;
    for (int i = 3; i < argc; ++i) {
        gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
        if (!uri) return 2;
        g_uris.emplace_back(uri);
        g_free(uri);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
    gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
    GtkWidget* source = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), source);
    GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(source, GDK_BUTTON1_MASK, &uri_list, 1, GDK_ACTION_COPY);
    g_signal_connect(source, "drag-begin", G_CALLBACK(on_begin), nullptr);
    g_signal_connect(source, "drag-end", G_CALLBACK(on_end), nullptr);
    g_signal_connect(source, "drag-data-get", G_CALLBACK(on_get), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
    tulv::testing::watch_stdin_lines(kHandlers);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
