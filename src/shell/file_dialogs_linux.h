// The shell's file dialogs (os/file_dialog_linux.h shows them), each modal to
// the window that asks. Main thread.
#pragma once

#include "os/file_dialog.h"

namespace tulv::shell {

struct LinuxShellState;

class LinuxFileDialogs : public virtual os::FileDialogs {
public:
    explicit LinuxFileDialogs(LinuxShellState& shared);

    void ask_file(std::string_view owner, os::FileDialog dialog, os::FileDialogDone done) override;

private:
    LinuxShellState& m_shared;
};

}  // namespace tulv::shell
