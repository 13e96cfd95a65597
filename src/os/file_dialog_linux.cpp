#include "os/file_dialog_linux.h"

#include <memory>

namespace tulv::os::file_dialog {
namespace {

struct OpenState {
    GtkFileChooserNative* dialog = nullptr;
    std::function<void(Result<std::vector<std::string>>)> done;
};

void on_open_response(GtkNativeDialog* native, gint response, gpointer data) {
    std::unique_ptr<OpenState> state(static_cast<OpenState*>(data));
    std::vector<std::string> paths;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
        for (GSList* n = names; n; n = n->next) paths.emplace_back(static_cast<const char*>(n->data));
        g_slist_free_full(names, g_free);
    }
    g_object_unref(native);
    state->done(std::move(paths));
}

}  // namespace

void ask_open_paths(GtkWindow* owner, std::function<void(Result<std::vector<std::string>>)> done) {
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(nullptr, owner, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(native), TRUE);
    // Local files only: a path is what the send reads.
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(native), TRUE);
    auto* state = new OpenState{native, std::move(done)};
    g_signal_connect(native, "response", G_CALLBACK(on_open_response), state);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace tulv::os::file_dialog
