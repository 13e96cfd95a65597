// The runtime's own events (base/runtime.h) as lines of module app in the
// process-wide log, for the contexts the program makes.
#pragma once

#include "base/runtime.h"

namespace tulv::log {

RuntimeReport process_runtime_report();

}  // namespace tulv::log
