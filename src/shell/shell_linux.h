// Starting the Linux shell (GTK 3 + WebKit2GTK 4.1 on X11). The program is a
// single instance: a second start forwards its arguments (deep links among
// them) to the running one over D-Bus and ends.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/config.h"
#include "shell/shell.h"
#include "base/result.h"
#include "shell/web_assets.h"

namespace tulv::shell {

struct ShellConfig {
    // The name under which a second start finds the running instance.
    std::string application_id;
    // The program's arguments, its name first; handled when `run` starts.
    std::vector<std::string> arguments;
    shell::web_assets::AssetTable assets;
    // The security policy with "{media}" for the media server's origin.
    std::string policy_template;
    // Arguments that begin with "<scheme>:" are deep links.
    std::string deep_link_scheme;
    // Where the web views keep local storage and caches, shared by every
    // window; empty keeps nothing on disk.
    std::filesystem::path web_data_dir;
};

struct ShellStart {
    std::unique_ptr<Shell> shell;  // none when the arguments were forwarded
    bool forwarded = false;
    int forwarded_status = 0;
};

// The shell's settings from the compiled-in configuration.
ShellConfig shell_config(const shell::config::AppContext& context, std::vector<std::string> arguments,
                         std::filesystem::path web_data_dir);

// Sets GDK_BACKEND=x11 before GTK starts. At most one shell per process.
Result<ShellStart> start_linux_shell(ShellConfig config);

}  // namespace tulv::shell
