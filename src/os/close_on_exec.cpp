#include "os/close_on_exec.h"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

#include "base/text.h"

namespace tulv::os {

Result<> set_close_on_exec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0)
        return fail(text::errno_text(errno));
    return {};
}

}  // namespace tulv::os
