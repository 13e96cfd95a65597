// The player's presence on Linux. Idle time: the XScreenSaver extension on
// a connection of its own to $DISPLAY (opened on first use, kept), so a
// query never touches the GTK loop. Lock: `GetActive` of
// `org.freedesktop.ScreenSaver` and of `org.gnome.ScreenSaver` on the session
// bus, and logind's `LockedHint` of this session on the system bus; any of
// them answering true is a locked screen, none answering an unlocked one.
// Each bus call waits at most 250 ms. Any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "os/away.h"

namespace tulv::os {

struct LinuxPresence {
    // None when the X server cannot tell.
    std::optional<std::chrono::milliseconds> idle;
    bool locked = false;
    // A lock service that is there did not answer in time: unlocked for
    // presence, but no screen picture is taken on that word.
    bool lock_unconfirmed = false;
};

LinuxPresence read_linux_presence();

std::optional<std::string> linux_away_reason(std::chrono::seconds idle_limit);

// The check of `linux_away_reason`; one for the process, it holds nothing.
AwayCheck& linux_away_check();

}  // namespace tulv::os
