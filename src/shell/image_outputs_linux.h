// The clipboard image, the save dialog and the file opener on GTK 3 and GIO,
// for the shell's windows. Main thread only; nothing here waits on the
// loop: the clipboard is read back and the dialog answered through
// callbacks.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace tulv::shell::image_outputs {

// `gtk_clipboard_set_image` (PNG and the other pixbuf formats), then
// `gtk_clipboard_request_image`; marks the image to be stored at exit.
void put_clipboard_image(SharedRgba image, std::function<void(Result<PhysicalSize>)> done);

// Hands the clipboard's last image to a clipboard manager (exit).
void store_clipboard();

// A `GtkFileChooserNative` modal to `owner`, with one filter.
void ask_save_path(GtkWindow* owner, const SaveDialog& dialog,
                   std::function<void(Result<std::optional<std::string>>)> done);

// `g_app_info_launch_default_for_uri` on the path's file URI; the error is
// GIO's text.
Result<> open_file(std::string_view path);

}  // namespace tulv::shell::image_outputs
