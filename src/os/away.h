// Whether the player is away from the computer: the screen locked, or no
// input for at least a limit. The Linux form (away_linux.h) reads the idle
// time from the XScreenSaver extension and the lock from the session bus;
// `away_reason_of` is the rule over what it read. Any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tulv::os {

// "screen_locked" when locked, else "idle" when the idle time reaches the
// limit, else none. Unknown facts count as present and unlocked.
std::optional<std::string> away_reason_of(std::optional<bool> locked, std::optional<std::chrono::milliseconds> idle,
                                          std::chrono::seconds limit);

// "screen_locked" or "idle" when the player has been away for `idle_limit`;
// none: present (blocking).
class AwayCheck {
public:
    virtual ~AwayCheck() = default;
    virtual std::optional<std::string> away_reason(std::chrono::seconds idle_limit) = 0;
};

}  // namespace tulv::os
