// The process's descriptor limit. Listeners and their connections take
// descriptors from the same pool as log files, the HTTP client's sockets and
// the web views' pipes: the soft limit is raised to the hard one at start,
// and a server that accepts connections from others refuses them while the
// pool is nearly spent, so the program's own work always finds descriptors.
// Any thread.
#pragma once

#include <cstdint>

#include "base/result.h"

namespace tulv::os {

// Descriptors kept for the program's own work: a server closes a connection
// it accepted on a descriptor this close to the limit.
inline constexpr std::uint64_t kReservedDescriptors = 256;

// Raises the soft limit of open descriptors to the hard limit; the new soft
// limit, or the system's error text.
Result<std::uint64_t> raise_descriptor_limit();

// True when `fd`, just opened, leaves fewer than the reserve below the soft
// limit. The system gives the lowest free number, so every descriptor below
// `fd` is taken.
bool descriptors_nearly_spent(int fd);

}  // namespace tulv::os
