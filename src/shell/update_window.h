// While the program installs an urgent update, every window opener (the
// game, onboarding and login windows, the tray's entries, the global
// shortcuts) brings the update window forward instead of opening its own:
// nothing else may come up before the restart. The update's owner
// implements it. Main thread.
#pragma once

namespace tulv::shell {

class UpdateWindow {
public:
    virtual ~UpdateWindow() = default;
    virtual bool installing() const = 0;
    // Shows and focuses the update window, logging its own failure.
    virtual void focus() const = 0;

    // True while an update installs: an opener that gives way without a
    // word (the pet's show, the chat's, the screenshot tool) does nothing.
    bool active() const { return installing(); }

    // True while an update installs, once the update window was brought
    // forward: the caller then opens nothing of its own.
    bool brought_forward() const {
        if (!active()) return false;
        focus();
        return true;
    }
};

}  // namespace tulv::shell
