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
