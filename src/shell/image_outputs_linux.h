// The clipboard image and text and the file opener on GTK 3 and GIO,
// for the shell's windows. Main thread only; nothing here waits on the
// loop: the clipboard is read back through a callback.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>

#include "shell/clipboard.h"

namespace tulv::shell::image_outputs {

// `gtk_clipboard_set_image` (PNG and the other pixbuf formats), then
// `gtk_clipboard_request_image`; marks the image to be stored at exit.
void put_clipboard_image(SharedRgba image, std::function<void(Result<PhysicalSize>)> done);

// `gtk_clipboard_set_text` on the CLIPBOARD selection; marks it to be
// stored at exit. Without a display the failure names that cause.
Result<> put_clipboard_text(std::string_view text);

// Hands what the program put on the clipboard last to a clipboard manager
// (exit).
void store_clipboard();

inline constexpr std::string_view kNoDefaultProgram = "没有可以打开这类文件的默认程序。";

// `g_app_info_launch_default_for_uri` on the path's file URI; the error is
// `launch_failure_cause`.
Result<> open_file(std::string_view path);

// Why the default program could not be started, in the player's words where
// the cause is one they can act on (no program is registered for the type:
// `kNoDefaultProgram`), else GIO's own text.
std::string launch_failure_cause(const GError* error);

}  // namespace tulv::shell::image_outputs
