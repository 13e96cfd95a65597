// The whole desktop shell, every role in one object: what the application
// creates at start and wires into the folders, each folder receiving only
// the roles it uses (loop.h, windows.h, window_geometry.h, window_input.h,
// screen.h, pages.h, media_routes.h, clipboard.h, opener.h, notifications.h
// and the os::FileDialogs). The Linux implementation (GTK 3 + WebKit2GTK,
// shell_linux.cpp, made of one class a role) and the test double
// (tests/support/fake_shell.h) implement it; no toolkit type appears here.
#pragma once

#include "os/file_dialog.h"
#include "shell/clipboard.h"
#include "shell/loop.h"
#include "shell/media_routes.h"
#include "shell/notifications.h"
#include "shell/opener.h"
#include "shell/pages.h"
#include "shell/screen.h"
#include "shell/window_geometry.h"
#include "shell/window_input.h"
#include "shell/windows.h"

namespace tulv::shell {

// File dialogs (`ask_file`, main thread) are the os::FileDialogs the shell
// is; tasks await them through shell/file_dialog.h. The roles are virtual
// bases so that an implementation may build the whole shell out of one
// class per role (the test double does).
class Shell : public virtual Loop,
              public virtual Windows,
              public virtual WindowGeometry,
              public virtual WindowInput,
              public virtual Screen,
              public virtual Pages,
              public virtual MediaRoutes,
              public virtual Clipboard,
              public virtual Opener,
              public virtual Notifier,
              public virtual os::FileDialogs {
public:
    ~Shell() override = default;
};

}  // namespace tulv::shell
