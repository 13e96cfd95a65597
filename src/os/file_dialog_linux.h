// The native file dialog on GTK 3: `GtkFileChooserNative`, which is the
// desktop portal's dialog where a portal runs and GTK's own otherwise.
// Main thread only; the answer comes through a callback on the main thread,
// so the loop never waits for the player.
#pragma once

#include <gtk/gtk.h>

#include "os/file_dialog.h"

namespace tulv::os::file_dialog {

// Shows `dialog` modal to `owner`, local files only, standing over the
// program's windows kept above the others; `done` gets the chosen paths, or
// none when the player cancelled.
void show(GtkWindow* owner, const FileDialog& dialog, FileDialogDone done);

}  // namespace tulv::os::file_dialog
