// What the desktop tells the attention loop: the window in front, named by
// application, title and executable, optionally with whether it covers its
// display; how long the player has been idle and whether the screen is
// locked; whether something else plays sound. The Linux forms are in
// `foreground_linux.h`; tests give fakes.
//
// Blocking: each call may wait on the X server, the session bus or /proc;
// callers run them on the blocking pool. Calls may come from several
// blocking threads at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/record.h"
#include "base/result.h"

namespace tulv::os {

// The window in front as the companion state publishes it.
struct ForegroundWindow {
    std::string app;
    std::string title;
    std::string process;
    bool operator==(const ForegroundWindow&) const = default;
};
BOOST_DESCRIBE_STRUCT(ForegroundWindow, (), (app, title, process))

inline constexpr std::string_view kWindowListFailed = "读取窗口列表失败：";

struct ForegroundInfo {
    ForegroundWindow window;
    // Only measured when asked for.
    bool full_screen = false;
    // The X window, for finding its display.
    std::uint64_t handle = 0;
};

struct Presence {
    // Whole seconds since the last input; 0 when it cannot be read.
    std::int64_t idle_seconds = 0;
    bool locked = false;
    // A lock service did not answer in time (see os::LinuxPresence).
    bool lock_unconfirmed = false;
};

class Senses {
public:
    virtual ~Senses() = default;
    // The window in front that is not ours; none when there is none.
    virtual Result<std::optional<ForegroundInfo>> read_foreground(bool measure_full_screen) = 0;
    virtual Presence presence() = 0;
    // Sound of another program is audible.
    virtual bool sound_playing() = 0;
};

}  // namespace tulv::os
