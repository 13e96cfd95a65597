// The player's presence on Linux. Idle time: the XScreenSaver extension on
// a connection of its own to $DISPLAY (opened on first use, kept), so a
// query never touches the GTK loop. Lock: `org.freedesktop.ScreenSaver.
// GetActive` on the session bus, else logind's `LockedHint` of this
// session on the system bus; where neither answers, the screen counts as
// unlocked. Each bus call waits at most half a second. Any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tulv::os {

std::optional<std::string> linux_away_reason(std::chrono::seconds idle_limit);

}  // namespace tulv::os
