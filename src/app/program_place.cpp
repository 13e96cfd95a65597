#include "app/program_place.h"

#include <system_error>

#include "components/program_switch.h"

namespace tulv::app {

namespace fs = std::filesystem;

RunningProgram running_program(const fs::path& data_root, const fs::path& executable) {
    if (const auto layout = components::self_managed_layout(data_root, executable))
        return {ProgramPlace::self_managed, layout->current_program()};
    // The package's layout: the program in `<prefix>/lib/tulv/`, and the
    // command on PATH leading to this very file (a link, as the package
    // makes it, or the same file by another name).
    const fs::path folder = executable.parent_path();
    if (folder.filename() == "tulv" && folder.parent_path().filename() == "lib") {
        const fs::path command = folder.parent_path().parent_path() / "bin" / components::kProgramFile;
        std::error_code ec;
        if (fs::equivalent(command, executable, ec) && !ec) return {ProgramPlace::package, command};
    }
    return {ProgramPlace::plain_folder, executable};
}

}  // namespace tulv::app
