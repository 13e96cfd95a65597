#include "app/relaunch_exec.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace tulv::app {
namespace {

// What a program started through the restart's exec finds open: a shell
// lists its own descriptors (the builtin reads /proc/self as the shell).
// The parent holds descriptors that are not close-on-exec, as libraries
// leave them, and ones high up the table.
TEST(RelaunchExec, OnlyTheStandardStreamsCrossTheExec) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);  // deliberately inheritable
    const int high = ::fcntl(report[1], F_DUPFD, 900);
    ASSERT_GE(high, 900);
    const int urandom = ::open("/dev/urandom", O_RDONLY);
    ASSERT_GE(urandom, 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(report[1], 1);
        const int failed = exec_program("/bin/sh", {"sh", "-c", "cd /proc/self/fd && echo *"});
        ::_exit(100 + failed % 100);
    }
    ::close(report[1]);
    ::close(high);
    ::close(urandom);
    std::string listed;
    char buffer[256];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) listed.append(buffer, std::size_t(n));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The shell's own directory stream on /proc/self/fd may take 3 while it
    // globs; nothing the parent held is there.
    EXPECT_TRUE(listed == "0 1 2\n" || listed == "0 1 2 3\n") << listed;
}

TEST(RelaunchExec, AFailedExecKeepsTheDescriptorsOpenAndSaysWhy) {
    const int held = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(held, 0);
    EXPECT_EQ(exec_program("/nonexistent/tulv", {"tulv"}), ENOENT);
    // Marked for the exec that never came, still usable for the log line.
    EXPECT_GE(::fcntl(held, F_GETFD), 0);
    ::close(held);
}

}  // namespace
}  // namespace tulv::app
