#include "shell/file_dialogs_linux.h"

#include "base/threads.h"
#include "os/file_dialog_linux.h"
#include "shell/shell_state_linux.h"

namespace tulv::shell {

LinuxFileDialogs::LinuxFileDialogs(LinuxShellState& shared) : m_shared(shared) {}

void LinuxFileDialogs::ask_file(std::string_view owner, os::FileDialog dialog, os::FileDialogDone done) {
    threads::assert_main_thread("file dialog");
    auto w = m_shared.find(owner);
    if (!w) return done(fail(w.error()));
    os::file_dialog::show(GTK_WINDOW((*w)->window), dialog, std::move(done));
}

}  // namespace tulv::shell
