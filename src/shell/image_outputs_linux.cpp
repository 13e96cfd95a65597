#include "shell/image_outputs_linux.h"

#include <memory>

namespace tulv::shell::image_outputs {
namespace {

constexpr std::string_view kWriteFailed = "无法写入剪贴板：";
constexpr std::string_view kReadFailed = "写入后读不回剪贴板：";

// Whether the program put anything on the clipboard: only then is it handed
// to a clipboard manager at exit.
bool g_stored = false;

std::string error_text(GError* error) {
    std::string text = error && error->message ? error->message : "unknown";
    g_clear_error(&error);
    return text;
}

using ClipboardDone = std::function<void(Result<PhysicalSize>)>;

void on_image_read(GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
    std::unique_ptr<ClipboardDone> done(static_cast<ClipboardDone*>(data));
    if (!pixbuf) return (*done)(fail(std::string(kReadFailed) + "剪贴板里没有图片"));
    (*done)(PhysicalSize{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)});
}

struct SaveState {
    GtkFileChooserNative* dialog = nullptr;
    std::function<void(Result<std::optional<std::string>>)> done;
};

void on_save_response(GtkNativeDialog* native, gint response, gpointer data) {
    std::unique_ptr<SaveState> state(static_cast<SaveState*>(data));
    std::optional<std::string> path;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native))) {
            path = name;
            g_free(name);
        }
    }
    g_object_unref(native);
    state->done(std::move(path));
}

}  // namespace

void put_clipboard_image(SharedRgba image, std::function<void(Result<PhysicalSize>)> done) {
    if (!image.bytes || image.width == 0 || image.height == 0 || image.width > G_MAXINT / 4 ||
        image.height > G_MAXINT / (image.width * 4))
        return done(fail(std::string(kWriteFailed) + "图片过大"));
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return done(fail(std::string(kWriteFailed) + "没有剪贴板"));
    // The pixbuf reads the caller's bytes in place; it keeps them alive.
    auto* keep = new std::shared_ptr<const std::string>(image.bytes);
    const auto* pixels = reinterpret_cast<const guchar*>(image.bytes->data() + image.offset);
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
        pixels, GDK_COLORSPACE_RGB, TRUE, 8, int(image.width), int(image.height), int(image.width) * 4,
        [](guchar*, gpointer data) { delete static_cast<std::shared_ptr<const std::string>*>(data); }, keep);
    if (!pixbuf) {
        delete keep;
        return done(fail(std::string(kWriteFailed) + "无法建立图片"));
    }
    gtk_clipboard_set_image(clipboard, pixbuf);
    g_object_unref(pixbuf);
    g_stored = true;
    gtk_clipboard_request_image(clipboard, on_image_read, new ClipboardDone(std::move(done)));
}

Result<> put_clipboard_text(std::string_view text) {
    // GTK answers no clipboard (and warns) where no display is open.
    if (!gdk_display_get_default()) return fail(std::string(kWriteFailed) + "没有可用的显示");
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return fail(std::string(kWriteFailed) + "没有剪贴板");
    if (text.size() > std::size_t(G_MAXINT)) return fail(std::string(kWriteFailed) + "文本过长");
    // The length is given: an empty text is placed as an empty text, not
    // read up to a terminator.
    gtk_clipboard_set_text(clipboard, text.data(), gint(text.size()));
    g_stored = true;
    return {};
}

void store_clipboard() {
    if (!g_stored) return;
    if (GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)) gtk_clipboard_store(clipboard);
}

void ask_save_path(GtkWindow* owner, const SaveDialog& dialog,
                   std::function<void(Result<std::optional<std::string>>)> done) {
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(nullptr, owner, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, dialog.filter_name.c_str());
    gtk_file_filter_add_pattern(filter, dialog.filter_pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
    if (dialog.folder) gtk_file_chooser_set_current_folder(chooser, dialog.folder->c_str());
    gtk_file_chooser_set_current_name(chooser, dialog.suggested_name.c_str());
    auto* state = new SaveState{native, std::move(done)};
    g_signal_connect(native, "response", G_CALLBACK(on_save_response), state);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

Result<> open_file(std::string_view path) {
    GError* error = nullptr;
    char* uri = g_filename_to_uri(std::string(path).c_str(), nullptr, &error);
    if (!uri) return fail(error_text(error));
    const gboolean launched = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    g_free(uri);
    if (!launched) {
        std::string cause = launch_failure_cause(error);
        g_clear_error(&error);
        return fail(std::move(cause));
    }
    return {};
}

std::string launch_failure_cause(const GError* error) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED)) return std::string(kNoDefaultProgram);
    return error && error->message ? error->message : "unknown";
}

}  // namespace tulv::shell::image_outputs
