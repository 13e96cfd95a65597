#include "os/descriptors.h"

#include <sys/resource.h>

#include <cerrno>

#include "base/text.h"

namespace tulv::os {

Result<std::uint64_t> raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return fail("无法读取文件描述符上限：" + text::errno_text(errno));
    if (limit.rlim_cur == limit.rlim_max) return static_cast<std::uint64_t>(limit.rlim_cur);
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return fail("无法提高文件描述符上限：" + text::errno_text(errno));
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

bool descriptors_nearly_spent(int fd) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return true;
    if (limit.rlim_cur == RLIM_INFINITY) return false;
    return static_cast<std::uint64_t>(fd) + kReservedDescriptors >= static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace tulv::os
