// Launch at login as an XDG autostart entry:
// `$XDG_CONFIG_HOME/autostart/<application identifier>.desktop` (default
// `~/.config/autostart`), whose Exec line starts the running executable.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "os/autostart.h"

namespace tulv::os {

class XdgAutostart final : public LaunchAtLogin {
public:
    // The running program's path, asked at every call so that a moved
    // program is found where it is now; nothing when it cannot be known.
    using ExecutablePath = std::function<std::optional<std::filesystem::path>()>;

    // `folder` is the autostart folder, nothing when no configuration folder
    // can be named (then every call fails as the folder cannot be opened).
    XdgAutostart(std::optional<std::filesystem::path> folder, ExecutablePath executable);

    Result<> apply_launch_at_startup(bool enable) override;

    // Where the entry lives (meaningful when a folder is known).
    std::filesystem::path entry_path() const;

private:
    std::optional<std::filesystem::path> m_folder;
    ExecutablePath m_executable;
};

// The autostart folder by the base directory convention: an empty or relative
// $XDG_CONFIG_HOME is ignored; a home folder must be absolute.
std::optional<std::filesystem::path> autostart_folder(const std::optional<std::string>& xdg_config_home,
                                                      const std::optional<std::string>& home);

// The desktop entry that starts `executable` with no arguments, its TryExec
// naming the same file so that the entry is skipped once the file is gone.
// Fails for a path that a desktop entry cannot carry (control characters,
// not UTF-8).
Result<std::string> autostart_entry(const std::filesystem::path& executable);

// For this process: the folder from the environment; the program the entry
// starts is `executable` (a self-managed install names its `current` link,
// not the version folder /proc/self/exe resolves to).
std::unique_ptr<XdgAutostart> create_xdg_autostart(XdgAutostart::ExecutablePath executable);

}  // namespace tulv::os
