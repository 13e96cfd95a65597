#include "base/fd.h"

#include <sys/types.h>
#include <unistd.h>

#include "base/threads.h"

namespace tulv {

void UniqueFd::reset(int fd) noexcept {
    const int old = std::exchange(m_fd, fd);
    // Never retried on EINTR: on Linux the descriptor is gone whatever close
    // answers, and a second close could take one opened meanwhile.
    if (old >= 0) ::close(old);
}

int UniqueFd::close() noexcept {
    if (m_fd < 0) return EBADF;
    return ::close(std::exchange(m_fd, -1)) == 0 ? 0 : errno;
}

std::expected<std::size_t, int> read_some(int fd, std::span<char> buffer) {
    threads::assert_may_block("reading a descriptor");
    const ssize_t got = retry_on_eintr([&] { return ::read(fd, buffer.data(), buffer.size()); });
    if (got < 0) return std::unexpected(errno);
    return static_cast<std::size_t>(got);
}

std::expected<std::size_t, int> pread_some(int fd, std::span<char> buffer, std::uint64_t offset) {
    threads::assert_may_block("reading a descriptor");
    const ssize_t got =
        retry_on_eintr([&] { return ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset)); });
    if (got < 0) return std::unexpected(errno);
    return static_cast<std::size_t>(got);
}

std::expected<void, int> write_all(int fd, std::string_view bytes) {
    threads::assert_may_block("writing a descriptor");
    while (!bytes.empty()) {
        const ssize_t n = retry_on_eintr([&] { return ::write(fd, bytes.data(), bytes.size()); });
        if (n < 0) return std::unexpected(errno);
        if (n == 0) return std::unexpected(EIO);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<void, int> pwrite_all(int fd, std::string_view bytes, std::uint64_t offset) {
    threads::assert_may_block("writing a descriptor");
    while (!bytes.empty()) {
        const ssize_t n =
            retry_on_eintr([&] { return ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)); });
        if (n < 0) return std::unexpected(errno);
        if (n == 0) return std::unexpected(EIO);
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return {};
}

}  // namespace tulv
