#include "os/child_process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <sstream>

#include "support/fake_http_run.h"
#include "support/test_helpers.h"

namespace tulv::os {
namespace {

using testing::run_task;
using testing::task_context;

constexpr std::size_t kLimit = 1 << 20;

std::string show_status(const ExitStatus& status) {
    if (status.code) return "exit " + std::to_string(*status.code);
    if (status.signal) return "signal " + std::to_string(*status.signal);
    return "?";
}

ChildOptions command(std::filesystem::path program, std::vector<std::string> args = {}) {
    ChildOptions options;
    options.program = std::move(program);
    options.args = std::move(args);
    return options;
}

ChildOptions shell(std::string script) { return command("/bin/sh", {"-c", std::move(script)}); }

std::unique_ptr<Child> start(const ChildOptions& options) {
    auto child = posix_spawner(task_context().get_executor())->spawn(options);
    if (!child) ADD_FAILURE() << child.error();
    return child ? std::move(*child) : nullptr;
}

std::string finish(Child& child, std::string input, std::size_t limit = kLimit) {
    auto done = run_task(run_to_end(child, std::move(input), limit));
    if (!done) return "error: " + done.error().text;
    return show_status(done->status) + " out[" + done->out + "] err[" + done->err + "]";
}

// Whether the process behind `pidfd` ends within ten seconds; the pidfd
// reads ready when it does, whoever its parent is.
bool ends(int pidfd) {
    pollfd ready{pidfd, POLLIN, 0};
    return ::poll(&ready, 1, 10'000) == 1;
}

TEST(ChildProcess, RunsToItsEnd) {
    testing::TempDir dir;
    struct Case {
        std::string name;
        ChildOptions options;
        std::string input;
        std::string want;
    };
    const Case cases[] = {
        {"output and code", shell("printf hello; echo oops >&2; exit 3"), "", "exit 3 out[hello] err[oops\n]"},
        {"input then end of file", shell("cat; echo done"), "abc\n", "exit 0 out[abc\ndone\n] err[]"},
        {"no input: end of file at once", shell("read x || echo eof"), "", "exit 0 out[eof\n] err[]"},
        {"ended by a signal", shell("kill -TERM $$"), "", "signal 15 out[] err[]"},
        // A child that never reads: the write fails with EPIPE (not SIGPIPE
        // in this program) and its exit code still comes back.
        {"input never read", shell("exit 4"), std::string(1 << 20, 'x'), "exit 4 out[] err[]"},
        // The program ignores SIGPIPE; the child's `yes` must not, or it
        // would print an error and exit 1 instead of 128 + 13.
        {"SIGPIPE default in the child", shell("(yes; echo $? >&2) | head -c 1 >/dev/null"), "",
         "exit 0 out[] err[141\n]"},
        {"folder and environment",
         [&] {
             auto options = shell("pwd; echo \"$ONLY${HOME:-nohome}\"");
             options.working_dir = dir.path();
             options.environment = std::vector<std::string>{"ONLY=1"};
             return options;
         }(),
         "", "exit 0 out[" + dir.path().string() + "\n1nohome\n] err[]"},
        {"niceness", [] {
             auto options = command("/usr/bin/nice");
             options.nice = 10;
             return options;
         }(),
         "", "exit 0 out[" + std::to_string(std::min(19, ::getpriority(PRIO_PROCESS, 0) + 10)) + "\n] err[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto child = start(c.options);
        ASSERT_TRUE(child);
        EXPECT_EQ(finish(*child, c.input), c.want);
    }
}

// The keeper is a copy of a threaded program: a lock another thread held
// at the copy stays held there for good. A fork handler that takes such a
// lock stands for the C library's own (its stdio and malloc locks): the
// keeper must start the child without running any.
std::mutex held_at_fork;
std::atomic<bool> fork_handler_armed{false};

TEST(ChildProcess, StartsWhileAnotherThreadHoldsALockOfTheForkHandlers) {
    static const int registered = ::pthread_atfork(
        [] {
            if (fork_handler_armed) held_at_fork.lock();
        },
        [] {
            if (fork_handler_armed) held_at_fork.unlock();
        },
        nullptr);
    ASSERT_EQ(registered, 0);
    std::promise<void> release;
    std::promise<void> holding;
    std::thread holder([&, released = release.get_future()] {
        std::lock_guard lock(held_at_fork);
        holding.set_value();
        released.wait();
    });
    holding.get_future().wait();
    fork_handler_armed = true;
    // On its own thread, so that a keeper stuck on the lock fails the test
    // instead of hanging it.
    auto outcome = std::make_shared<std::promise<std::string>>();
    auto finished = outcome->get_future();
    std::thread([outcome] {
        auto child = start(shell("echo started"));
        outcome->set_value(child ? finish(*child, "") : "no child");
    }).detach();
    const bool ended = finished.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    fork_handler_armed = false;
    release.set_value();
    holder.join();
    ASSERT_TRUE(ended) << "the keeper waits on a lock of the copied program";
    EXPECT_EQ(finished.get(), "exit 0 out[started\n] err[]");
}

TEST(ChildProcess, RefusesWhatItCannotStart) {
    testing::TempDir dir;
    testing::write_file(dir / "notes", "not a program\n");
    std::filesystem::permissions(dir / "notes", std::filesystem::perms(0755));
    auto spawner = posix_spawner(task_context().get_executor());
    struct Case {
        std::filesystem::path program;
        std::string want;
    };
    const Case cases[] = {
        {"/nonexistent/engine", "无法启动程序 engine：No such file or directory"},
        {"sh", "无法启动程序 sh：No such file or directory"},
        {dir / "notes", "无法启动程序 notes：Exec format error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program.string());
        auto child = spawner->spawn(command(c.program));
        EXPECT_EQ(testing::error_text(child), c.want);
    }
}

TEST(ChildProcess, OutputBeyondTheLimitEndsTheChild) {
    auto child = start(command("/usr/bin/yes"));
    ASSERT_TRUE(child);
    EXPECT_EQ(finish(*child, "", 4096), "error: 程序的输出超过限制。");
    // The failed run still reaped it: the kill came from the reader.
    auto status = run_task(child->wait());
    ASSERT_TRUE(status) << status.error().text;
    EXPECT_EQ(show_status(*status), "signal 9");
}

// A child and a grandchild that left the child's group and session with
// setsid, each announced on the child's output ("c <pid>", "g <pid>").
constexpr std::string_view kFamily =
    "setsid sh -c 'echo g $$; exec sleep 300 >/dev/null 2>&1' & echo c $$; ";

struct Family {
    int child = -1;
    int grandchild = -1;
};

std::string read_announcements(Child& child) {
    std::string said;
    while (std::count(said.begin(), said.end(), '\n') < 2) {
        auto more = run_task(child.read_some(StdStream::out, 64));
        if (!more || more->empty()) break;
        said += *more;
    }
    return said;
}

// A process descriptor of each announced process, which reads ready once
// that process ended, whoever its parent is by then.
Family family_of(const std::string& said) {
    Family family;
    std::istringstream lines(said);
    std::string who;
    pid_t pid = 0;
    while (lines >> who >> pid)
        (who == "c" ? family.child : family.grandchild) = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    return family;
}

void expect_family_ends(const Family& family) {
    ASSERT_GE(family.child, 0) << "the child ended too early";
    ASSERT_GE(family.grandchild, 0) << "the grandchild ended too early";
    EXPECT_TRUE(ends(family.child));
    EXPECT_TRUE(ends(family.grandchild));
    ::close(family.child);
    ::close(family.grandchild);
}

// However the child ends, or the program that started it, nothing it started
// is left, not even a grandchild in a session of its own.
TEST(ChildProcess, NothingTheChildStartedOutlivesIt) {
    struct Case {
        std::string name;
        std::string script;
        std::function<void(std::unique_ptr<Child>&)> end;
        std::string want;
    };
    const Case cases[] = {
        // A time limit and a cancel both end the child through its handle.
        {"killed through the handle", "wait", [](auto& child) { child->kill(); }, "signal 9"},
        // Once its ids are known: it reads its input's end first.
        {"the child exits on its own", "read x; exit 0", [](auto& child) { child->close_stdin(); }, "exit 0"},
        {"the handle dropped", "wait", [](auto& child) { child.reset(); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto child = start(shell(std::string(kFamily) + c.script));
        ASSERT_TRUE(child);
        const auto family = family_of(read_announcements(*child));
        c.end(child);
        if (child) {
            auto status = run_task(child->wait());
            ASSERT_TRUE(status) << status.error().text;
            EXPECT_EQ(show_status(*status), c.want);
        } else {
            auto& io = task_context();
            io.restart();
            io.run();
        }
        expect_family_ends(family);
    }
}

// The program itself ends, by its own exit or by SIGKILL, while the child
// runs: a stand-in program (a forked copy of this test) starts the family,
// tells its members' ids through a pipe and ends or waits to be killed.
TEST(ChildProcess, NothingOutlivesTheProgram) {
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "exited");
        std::array<int, 2> told{};
        ASSERT_EQ(::pipe(told.data()), 0);
        const pid_t program = ::fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            ::close(told[0]);
            auto child = start(shell(std::string(kFamily) + "wait"));
            const std::string said = child ? read_announcements(*child) : std::string();
            (void)!::write(told[1], said.data(), said.size());
            ::close(told[1]);
            // Ends without letting go of the child: the system closes what
            // it held, as it does for a program that crashed.
            if (!killed) ::_exit(0);
            ::pause();
            ::_exit(1);
        }
        ::close(told[1]);
        std::string said;
        std::array<char, 64> buffer{};
        for (ssize_t n; (n = ::read(told[0], buffer.data(), buffer.size())) > 0;) said.append(buffer.data(), n);
        ::close(told[0]);
        const Family family = family_of(said);
        if (killed) ::kill(program, SIGKILL);
        ::waitpid(program, nullptr, 0);
        expect_family_ends(family);
    }
}

TEST(ChildProcess, KillReturnsAtOnceAndTheWaitReaps) {
    auto child = start(command("/bin/sleep", {"300"}));
    ASSERT_TRUE(child);
    child->kill();
    child->kill();  // a second kill before the reaping is harmless
    auto status = run_task(child->wait());
    ASSERT_TRUE(status) << status.error().text;
    EXPECT_EQ(show_status(*status), "signal 9");
    child->kill();  // after it: nothing is sent
    auto again = run_task(child->wait());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *status);
}

// A handle dropped while its child runs leaves neither a process nor a
// zombie once the runtime has done what was left.
TEST(ChildProcess, ADroppedHandleLeavesNoZombie) {
    for (int i = 0; i < 3; ++i) {
        auto child = start(command("/bin/sleep", {"300"}));
        ASSERT_TRUE(child);
    }
    auto& io = task_context();
    io.restart();
    io.run();
    siginfo_t info{};
    EXPECT_EQ(::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT), -1);
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace tulv::os
