#include <pthread.h>

#include <string>
#include <vector>

#include "app/entry.h"
#include "app/run.h"
#include "settings/data_root.h"

int main(int argc, char** argv) {
    pthread_setname_np(pthread_self(), "main");
    std::vector<std::string> arguments(argv, argv + argc);
    return tulv::app::program_entry([&] { return tulv::app::run_app(arguments); }, tulv::settings::data_dir);
}
