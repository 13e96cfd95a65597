// The library's run function: builds the application on the calling (main)
// thread and runs the shell's event loop, which carries the process until it
// ends. It returns only when start-up fails, with the failing step's sentence.
#pragma once

#include <string>
#include <vector>

namespace tulv::app {

std::string run_app(std::vector<std::string> arguments);

}  // namespace tulv::app
