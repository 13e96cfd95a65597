// Native file dialogs for the shell's windows (GTK 3's
// `GtkFileChooserNative`: the desktop portal's dialog where one runs).
// Main thread only; the answer comes through a callback on the main thread,
// so the loop never waits for the player.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tulv::os::file_dialog {

// An open dialog modal to `owner` for one or more files (no folders), with no
// title, filter or starting folder of ours. `done` gets the chosen paths in
// the dialog's order; cancelled, none.
void ask_open_paths(GtkWindow* owner, std::function<void(Result<std::vector<std::string>>)> done);

}  // namespace tulv::os::file_dialog
