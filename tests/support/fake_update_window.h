// The update window as the window openers see it, for tests that open
// windows without the application: an update that installs or does not,
// counting the times its window was brought forward. Header-only.
#pragma once

#include "shell/update_window.h"

namespace tulv::testing {

struct FakeUpdateWindow final : shell::UpdateWindow {
    explicit FakeUpdateWindow(bool installs = false) : installs(installs) {}
    bool installing() const override { return installs; }
    void focus() const override { ++focused; }

    bool installs;
    mutable int focused = 0;
};

// No update installs.
inline const FakeUpdateWindow no_update;

}  // namespace tulv::testing
