#include <string>
#include <vector>

#include "app/entry.h"
#include "app/run.h"
#include "settings/data_root.h"

// The first thread keeps the program's name: on Linux its name is the
// process's name that ps and top show, so it is never renamed.
int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    return tulv::app::program_entry([&] { return tulv::app::run_app(arguments); }, tulv::settings::data_dir);
}
