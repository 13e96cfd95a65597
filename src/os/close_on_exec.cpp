#include "os/close_on_exec.h"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

namespace tulv::os {

Result<> set_close_on_exec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0)
        return fail(std::error_code(errno, std::generic_category()).message());
    return {};
}

}  // namespace tulv::os
