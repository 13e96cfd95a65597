// Launch at login for the program wherever it runs: the XDG autostart entry
// (os/autostart_linux.h) naming what stays valid, by the program's place
// (app/program_place.h): the per-user install's `current` link, the
// package's `<prefix>/bin/tulv`. A program in a plain folder (a build tree,
// an unpacked release) writes no entry when enabled: nothing keeps it where
// it is, and an entry naming it would outlive it; turning the setting off
// still removes an entry an installed program made. Blocking file work, as
// os/autostart.h says.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/program_place.h"
#include "os/autostart.h"

namespace tulv::app {

class InstalledLaunchAtLogin final : public os::LaunchAtLogin {
public:
    // The running program's place, asked at every call; nothing when the
    // program's path cannot be known.
    using Where = std::function<std::optional<RunningProgram>()>;

    // `folder` as os::XdgAutostart takes it.
    InstalledLaunchAtLogin(std::optional<std::filesystem::path> folder, Where where);

    Result<> apply_launch_at_startup(bool enable) override;

private:
    std::optional<std::filesystem::path> m_folder;
    Where m_where;
};

// For this process: the autostart folder from the environment, the place of
// the running executable within `data_root`.
std::unique_ptr<InstalledLaunchAtLogin> create_launch_at_login(const std::filesystem::path& data_root);

}  // namespace tulv::app
