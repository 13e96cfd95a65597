// The library's run function: builds the application on the calling (main)
// thread and carries the process. It returns only when start-up fails.
#pragma once

#include <string>

namespace tulv::lib {

std::string run_app();

}  // namespace tulv::lib
