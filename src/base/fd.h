// File descriptors: one owner that closes its descriptor exactly once, and
// the reads and writes that carry on when a signal interrupts them. Every
// hand-made loop around read, write or a wait repeats the same EINTR test and
// tends to forget the thread rule: these are the only copies.
//
// Threads: `UniqueFd` from any thread, one owner at a time (closing a
// descriptor does not wait on a regular file or a pipe). `read_some`,
// `pread_some`, `write_all` and `pwrite_all` may block: they assert it, as
// every file transfer does. `retry_on_eintr` asserts nothing, so that a
// process between fork and exec (which may only make system calls) and a
// non-blocking socket may use it; it has its caller's rule.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <utility>

namespace tulv {

// An owned descriptor, closed with its owner. Moving hands it on; the moved
// from owner holds none.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // Hands the descriptor to the caller, who closes it.
    int release() { return std::exchange(m_fd, -1); }
    // Closes the descriptor held (its error unseen) and holds `fd` instead.
    void reset(int fd = -1) noexcept;
    // Closes now: 0, or the errno of a failed close (the descriptor is gone
    // either way, and is never closed again). EBADF when none is held.
    int close() noexcept;

private:
    int m_fd = -1;
};

// Calls `call` again while it fails with EINTR (a result below zero with that
// errno), and gives its last result.
template <class Call>
auto retry_on_eintr(Call call) {
    for (;;) {
        auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

// What one read gave: the count (0 at end of file) or the errno.
std::expected<std::size_t, int> read_some(int fd, std::span<char> buffer);
// The same at `offset`, leaving the file position alone.
std::expected<std::size_t, int> pread_some(int fd, std::span<char> buffer, std::uint64_t offset);

// Every byte, or the errno of the write that failed; the bytes before it
// were written. A write that takes nothing fails with EIO.
std::expected<void, int> write_all(int fd, std::string_view bytes);
// The same at `offset`, leaving the file position alone.
std::expected<void, int> pwrite_all(int fd, std::string_view bytes, std::uint64_t offset);

}  // namespace tulv
