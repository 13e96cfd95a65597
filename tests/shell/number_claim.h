// A number (an X display, a loopback port) that a test hands to a server it
// starts, claimed against the test programs running beside it: a lock on a
// file named after the number, in a folder of the system's temporary folder
// that they all share. Picking "a free one" alone is not enough: between the
// pick and the server taking it, a server of another test can take it too.
// The lock goes with the descriptor, and with the process even when it
// crashes; children never inherit it (close-on-exec).
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace tulv::testing {

class NumberClaim {
public:
    NumberClaim(int number, int fd) : m_number(number), m_fd(fd) {}
    NumberClaim(NumberClaim&& other) noexcept
        : m_number(other.m_number), m_fd(std::exchange(other.m_fd, -1)) {}
    NumberClaim& operator=(NumberClaim&&) = delete;
    NumberClaim(const NumberClaim&) = delete;
    NumberClaim& operator=(const NumberClaim&) = delete;
    ~NumberClaim() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int number() const { return m_number; }
    // Keeps the claim until the process ends.
    void keep_for_process() { m_fd = -1; }

private:
    int m_number;
    int m_fd;
};

// The first number of [first, first + count), looked at from `start` on and
// round, that no other test program holds and that `usable` accepts
// (asked with the claim held); none when there is none.
inline std::optional<NumberClaim> claim_number(const std::string& kind, int first, int count, int start,
                                               const std::function<bool(int)>& usable) {
    const auto folder = std::filesystem::temp_directory_path() / ("tulv-test-" + kind);
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    for (int i = 0; i < count; ++i) {
        const int number = first + (start + i) % count;
        const int fd = ::open((folder / std::to_string(number)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) return std::nullopt;
        NumberClaim claim(number, fd);
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && usable(number)) return claim;
    }
    return std::nullopt;
}

}  // namespace tulv::testing
