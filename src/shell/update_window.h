// While the program installs an urgent update, every window opener (the
// game, onboarding and login windows, the tray's entries, the global
// shortcuts) brings the update window forward instead of opening its own:
// nothing else may come up before the restart. The update's owner fills this
// record; an empty one means no update installs. Main thread.
#pragma once

#include <functional>

namespace tulv::shell {

struct UpdateWindow {
    std::function<bool()> installing;
    // Shows and focuses the update window, logging its own failure.
    std::function<void()> focus;

    // True while an update installs: an opener that gives way without a
    // word (the pet's show, the chat's, the screenshot tool) does nothing.
    bool active() const { return installing && installing(); }

    // True while an update installs, once the update window was brought
    // forward: the caller then opens nothing of its own.
    bool brought_forward() const {
        if (!active()) return false;
        if (focus) focus();
        return true;
    }
};

}  // namespace tulv::shell
