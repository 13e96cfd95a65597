// The pointer reader of one of the pet's polling threads: the platform's
// own (a private X connection on Linux) or, without one, the shell's
// cursor and button asked on the main thread.
//
// The calling thread, which then owns the reader.
#pragma once

#include <memory>

#include "os/pointer.h"

namespace tulv::pet {
struct Context;
}

namespace tulv::pet {

Result<std::unique_ptr<os::Pointer>> open_thread_pointer(pet::Context& ctx);

}  // namespace tulv::pet
