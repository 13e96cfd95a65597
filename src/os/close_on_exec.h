// Descriptors the program opens are closed when it execs another program:
// the restart after a lost session replaces this process by a new start,
// which must not inherit listeners and connections it knows nothing about
// (a listener left open would keep its port taken). Sockets are opened with
// SOCK_CLOEXEC where the program creates them; a descriptor that a library
// creates without it (an accepted connection) is marked afterwards. Any
// thread.
#pragma once

#include "base/result.h"

namespace tulv::os {

// Sets FD_CLOEXEC on the descriptor; the error is the system's own text.
Result<> set_close_on_exec(int fd);

}  // namespace tulv::os
