#include "base/fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <string>
#include <thread>

#include "base/out_file.h"
#include "support/test_helpers.h"

namespace tulv {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

template <class T>
int error_of(const std::expected<T, int>& result) {
    return result ? 0 : result.error();
}

std::pair<UniqueFd, UniqueFd> make_pipe() {
    std::array<int, 2> ends{};
    EXPECT_EQ(::pipe2(ends.data(), O_CLOEXEC), 0);
    return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// Moving hands the descriptor on without closing it; it is closed once, by
// its last owner, and a close that reports its error leaves nothing to close
// again (a second close could take a descriptor opened meanwhile).
TEST(UniqueFd, OneOwnerClosesOnce) {
    auto [read_end, write_end] = make_pipe();
    const int raw = read_end.get();
    UniqueFd moved(std::move(read_end));
    EXPECT_FALSE(read_end);
    EXPECT_EQ(moved.get(), raw);
    EXPECT_TRUE(is_open(raw));

    UniqueFd assigned;
    assigned = std::move(moved);
    EXPECT_FALSE(moved);
    EXPECT_TRUE(is_open(raw));
    EXPECT_EQ(assigned.close(), 0);
    EXPECT_FALSE(is_open(raw));
    EXPECT_EQ(assigned.close(), EBADF);

    // Assigning over a held descriptor closes the old one.
    const int writer = write_end.get();
    auto [other, other_write] = make_pipe();
    const int kept = other.get();
    write_end = std::move(other);
    EXPECT_FALSE(is_open(writer));
    EXPECT_EQ(write_end.get(), kept);

    // Released, it is the caller's.
    const int released = other_write.release();
    EXPECT_FALSE(other_write);
    EXPECT_TRUE(is_open(released));
    ::close(released);

    int dropped = -1;
    {
        auto [scoped, scoped_write] = make_pipe();
        dropped = scoped.get();
    }
    EXPECT_FALSE(is_open(dropped));
}

// A write many times a pipe's capacity arrives whole, in order, through
// reads that each give only what is there (short of the buffer).
TEST(FdIo, WritesWholeAndReadsPiecesOverAPipe) {
    auto [read_end, write_end] = make_pipe();
    std::string big(1 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
    std::string got;
    std::thread reader([&, fd = read_end.get()] {
        std::array<char, 7000> buffer{};
        for (;;) {
            auto n = read_some(fd, buffer);
            ASSERT_TRUE(n) << n.error();
            if (*n == 0) return;
            got.append(buffer.data(), *n);
        }
    });
    EXPECT_TRUE(write_all(write_end.get(), big));
    write_end.reset();
    reader.join();
    EXPECT_EQ(got, big);

    // A failure comes back as the errno: nothing to read from a write end.
    auto [r, w] = make_pipe();
    std::array<char, 4> buffer{};
    EXPECT_EQ(error_of(read_some(w.get(), buffer)), EBADF);
    r.reset();
    // A pipe with no reader refuses the write (the test's SIGPIPE is ignored).
    const auto old = ::signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(error_of(write_all(w.get(), "x")), EPIPE);
    ::signal(SIGPIPE, old);
}

TEST(FdIo, PositionedReadsAndWritesLeaveThePositionAlone) {
    testing::TempDir dir;
    UniqueFd fd(::open((dir / "f").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    ASSERT_TRUE(write_all(fd.get(), "0123456789"));
    ASSERT_TRUE(pwrite_all(fd.get(), "ab", 3));
    ASSERT_TRUE(write_all(fd.get(), "!"));
    std::array<char, 16> buffer{};
    const auto n = pread_some(fd.get(), buffer, 0);
    ASSERT_TRUE(n);
    EXPECT_EQ(std::string(buffer.data(), *n), "012ab56789!");
}

// The file a download or an extraction writes: never through a link, the
// mode exact or left to the umask as asked, a close error reported once.
TEST(OutFile, CreatesWithoutFollowingLinks) {
    testing::TempDir dir;
    testing::write_file(dir / "real", "keep");
    std::filesystem::create_symlink(dir / "real", dir / "link");
    EXPECT_FALSE(OutFile::create(dir / "link", 0600));
    EXPECT_EQ(testing::read_text(dir / "real"), "keep");

    const auto old_mask = ::umask(077);
    auto exact = OutFile::create(dir / "exact", 0644);
    auto masked = OutFile::create(dir / "masked", 0644, OutFile::Mode::masked);
    ::umask(old_mask);
    ASSERT_TRUE(exact);
    ASSERT_TRUE(masked);
    ASSERT_TRUE(exact->write("bytes"));
    EXPECT_TRUE(exact->close());
    EXPECT_FALSE(exact->close());
    EXPECT_FALSE(exact->write("more"));
    struct stat info {};
    ASSERT_EQ(::stat((dir / "exact").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    ASSERT_EQ(::stat((dir / "masked").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(testing::read_text(dir / "exact"), "bytes");
}

}  // namespace
}  // namespace tulv
