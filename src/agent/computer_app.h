// The computer work wired to the application: the host record filled from
// the program's own facilities, and the two long-running tasks, started once
// by the background set-up.
#pragma once

#include "agent/computer.h"

namespace tulv::agent {
struct Context;
}

namespace tulv::agent {

HostPtr computer_host(Context& ctx);

// Start the beat and the calls stream on the host, each once (the start-up
// hands other services over between the two).
void start_computer_beat(Context& ctx, HostPtr host);
void start_calls_stream(Context& ctx, HostPtr host);

}  // namespace tulv::agent
