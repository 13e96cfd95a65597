#include <string>
#include <vector>

#include "app/entry.h"
#include "app/first_start.h"
#include "app/install_command.h"
#include "app/program_update.h"
#include "app/run.h"
#include "app/usage.h"
#include "os/descriptors.h"
#include "settings/data_root.h"

// The first thread keeps the program's name: on Linux its name is the
// process's name that ps and top show, so it is never renamed.
int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    // A mistyped option is refused before it could start the program.
    if (const auto status = tulv::app::answer_usage_request(arguments)) return *status;
    // Answered before anything starts: the update asks a new version this
    // before making it current.
    if (tulv::app::answer_version_request(arguments)) return 0;
    if (const auto status = tulv::app::answer_install_request(arguments)) return *status;
    // While the process has one thread: it may fork the watcher of a new
    // version's first start and become that version.
    tulv::app::take_first_start_handover();
    tulv::app::start_switched_version(tulv::settings::data_dir(), arguments);
    // Before anything opens descriptors; a lower limit still serves, with the
    // media server's reserve.
    (void)tulv::os::raise_descriptor_limit();
    return tulv::app::program_entry([&] { return tulv::app::run_app(arguments); }, tulv::settings::data_dir);
}
