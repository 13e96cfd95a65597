// A file dialog awaited by a task: the dialog is shown from the main thread
// and the task sleeps until the player answers, for as long as the player
// likes (a dialog has no time limit), so no thread waits on it. Any task.
#pragma once

#include <string>

#include "base/async.h"
#include "base/result.h"
#include "os/file_dialog.h"

namespace tulv::shell {

class Loop;

// The chosen paths, none when the player cancelled, or the failure to show
// the dialog (the window is gone).
Task<Result<os::FileChoice>> await_file_dialog(Loop& loop, os::FileDialogs& dialogs, std::string owner,
                                               os::FileDialog dialog);

}  // namespace tulv::shell
