#include "components/out_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/text.h"

namespace tulv::components {

Result<OutFile> OutFile::create(const std::filesystem::path& path, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return fail(text::errno_text(errno));
    OutFile file(fd);
    // The umask may have taken bits away; the mode is the caller's choice.
    if (::fchmod(fd, mode) != 0) return fail(text::errno_text(errno));
    return file;
}

OutFile::OutFile(OutFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

OutFile::~OutFile() {
    if (m_fd >= 0) ::close(m_fd);
}

Result<> OutFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(text::errno_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<> OutFile::close() {
    if (::close(std::exchange(m_fd, -1)) != 0) return fail(text::errno_text(errno));
    return {};
}

}  // namespace tulv::components
