#include "os/file_dialog_linux.h"

#include <gdk/gdkx.h>

#include <memory>
#include <vector>

namespace tulv::os::file_dialog {
namespace {

struct Pending {
    FileDialogDone done;
};

void on_response(GtkNativeDialog* native, gint response, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    FileChoice choice;
    if (response == GTK_RESPONSE_ACCEPT) {
        std::vector<std::string> paths;
        GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
        for (GSList* n = names; n; n = n->next) paths.emplace_back(static_cast<const char*>(n->data));
        g_slist_free_full(names, g_free);
        // Accepted with nothing local in it (a remote place typed in): as
        // good as cancelled, since only a path can be read or written.
        if (!paths.empty()) choice = std::move(paths);
    }
    // The dialog's last reference: it was made for this one answer.
    g_signal_handlers_disconnect_by_data(native, data);
    g_object_unref(native);
    pending->done(std::move(choice));
}

GtkFileChooserAction action_of(FileDialogKind kind) {
    return kind == FileDialogKind::save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
}

// The window manager's stacking, bottom first, as it announces it on the
// root window. Read afresh: GDK's own reading of it trusts what it learnt of
// the window manager at start, and answers nothing for one started later.
std::vector<unsigned long> window_stack() {
    GdkAtom type = GDK_NONE;
    gint format = 0, length = 0;
    guchar* data = nullptr;
    std::vector<unsigned long> stack;
    if (gdk_property_get(gdk_get_default_root_window(), gdk_atom_intern_static_string("_NET_CLIENT_LIST_STACKING"),
                         gdk_atom_intern_static_string("WINDOW"), 0, G_MAXLONG, FALSE, &type, &format, &length, &data) &&
        format == 32) {
        // Format 32 comes as longs, whatever their width.
        const auto* ids = reinterpret_cast<const unsigned long*>(data);
        stack.assign(ids, ids + length / sizeof(unsigned long));
    }
    g_free(data);
    return stack;
}

// The highest of this program's windows that the window manager keeps
// above the others, if one is shown.
GtkWindow* highest_kept_above() {
    GtkWindow* highest = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (unsigned long id : window_stack())
        for (GList* w = windows; w; w = w->next) {
            GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(w->data));
            if (shown && GDK_IS_X11_WINDOW(shown) && gdk_x11_window_get_xid(shown) == id &&
                (gdk_window_get_state(shown) & GDK_WINDOW_STATE_ABOVE))
                highest = GTK_WINDOW(w->data);
        }
    g_list_free(windows);
    return highest;
}

// GTK's own chooser, shown for `owner` where no portal runs, stands in the
// owner's layer: over a page window it still fell under the floating
// windows kept above everything (the film beside her covered its Save
// button). Transient for the highest of those it stands over them all; it
// stays modal, so the owner still takes nothing while it is open. The
// portal's dialog is another program's window and is not among these.
void lift_chooser(GtkWindow* owner) {
    GtkWindow* over = highest_kept_above();
    if (!over || over == owner) return;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        GtkWindow* window = GTK_WINDOW(w->data);
        if (GTK_IS_FILE_CHOOSER_DIALOG(window) && gtk_window_get_transient_for(window) == owner &&
            gtk_widget_get_visible(GTK_WIDGET(window)))
            gtk_window_set_transient_for(window, over);
    }
    g_list_free(windows);
}

}  // namespace

void show(GtkWindow* owner, const FileDialog& dialog, FileDialogDone done) {
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(nullptr, owner, action_of(dialog.kind), nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, dialog.kind == FileDialogKind::open_many);
    if (dialog.kind == FileDialogKind::save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    for (const auto& wanted : dialog.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, wanted.name.c_str());
        for (const auto& extension : wanted.extensions)
            gtk_file_filter_add_pattern(filter, extension_glob(extension).c_str());
        // The chooser takes the floating reference.
        gtk_file_chooser_add_filter(chooser, filter);
    }
    if (dialog.folder) gtk_file_chooser_set_current_folder(chooser, dialog.folder->c_str());
    if (dialog.kind == FileDialogKind::save) gtk_file_chooser_set_current_name(chooser, dialog.suggested_name.c_str());
    auto* pending = new Pending{std::move(done)};
    g_signal_connect(native, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
    lift_chooser(owner);
}

}  // namespace tulv::os::file_dialog
