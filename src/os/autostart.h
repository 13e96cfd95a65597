// Launch at login: while the player's `launchAtStartup` setting is on, the
// desktop session starts the program when the user logs in. The setup step
// applies the loaded setting once per start and the settings command applies
// a changed one, both through the blocking pool (the latest value winning).
// Each call does its own file work and keeps nothing open: blocking, never on
// the main thread.
#pragma once

#include <string_view>

#include "base/result.h"

namespace tulv::os {

inline constexpr std::string_view kNoProgramPath = "无法确定 Tulv 程序路径。";
inline constexpr std::string_view kCannotOpenAutostart = "无法更新系统开机启动设置。";
inline constexpr std::string_view kCannotEnableAutostart = "无法启用系统开机启动。";
inline constexpr std::string_view kCannotDisableAutostart = "无法关闭系统开机启动。";

class LaunchAtLogin {
public:
    virtual ~LaunchAtLogin() = default;

    // Enabling writes (or overwrites) the entry that starts the running
    // program; disabling removes it, an absent entry counting as success.
    // Idempotent; never reads the current state first. The error is one of
    // the four sentences above.
    virtual Result<> apply_launch_at_startup(bool enable) = 0;
};

}  // namespace tulv::os
