#include "app/launch_at_login_linux.h"

#include <string>
#include <utility>

#include "os/autostart_linux.h"
#include "os/xdg_base.h"

namespace tulv::app {

namespace fs = std::filesystem;

InstalledLaunchAtLogin::InstalledLaunchAtLogin(std::optional<fs::path> folder, Where where)
    : m_folder(std::move(folder)), m_where(std::move(where)) {}

Result<> InstalledLaunchAtLogin::apply_launch_at_startup(bool enable) {
    const auto where = m_where();
    if (!where) return fail(std::string(os::kNoProgramPath));
    if (enable && where->place == ProgramPlace::plain_folder) return {};
    const fs::path start = where->start;
    return os::XdgAutostart(m_folder, [start] { return std::optional<fs::path>(start); }).apply_launch_at_startup(enable);
}

std::unique_ptr<InstalledLaunchAtLogin> create_launch_at_login(const fs::path& data_root) {
    return std::make_unique<InstalledLaunchAtLogin>(
        os::autostart_folder(os::environment_value("XDG_CONFIG_HOME"), os::environment_value("HOME")),
        [data_root]() -> std::optional<RunningProgram> {
            const auto executable = os::running_executable();
            if (!executable) return std::nullopt;
            return running_program(data_root, *executable);
        });
}

}  // namespace tulv::app
