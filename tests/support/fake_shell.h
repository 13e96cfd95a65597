// A shell for core tests: every role's fake in one object (fake_loop.h,
// fake_windows.h, fake_pages.h, fake_desktop.h) over one record of calls,
// for tests that run the whole application. A test of one folder may take
// only the fakes of the roles that folder uses.
#pragma once

#include <string>
#include <vector>

#include "shell/shell.h"
#include "support/fake_desktop.h"
#include "support/fake_loop.h"
#include "support/fake_pages.h"
#include "support/fake_windows.h"

namespace tulv::testing {

class FakeShell : public shell::Shell,
                  public FakeLoop,
                  public FakeWindows,
                  public FakeScreen,
                  public FakePages,
                  public FakeMediaRoutes,
                  public FakeClipboard,
                  public FakeOpener,
                  public FakeNotifier,
                  public FakeFileDialogs {
public:
    // Sends the links to every window, as the shell does, then to the
    // program's handler.
    void deliver_deep_links(std::vector<std::string> urls);
};

}  // namespace tulv::testing
