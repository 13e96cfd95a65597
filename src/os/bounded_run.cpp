#include "os/bounded_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "base/fd.h"
#include "base/text.h"
#include "base/threads.h"

extern char** environ;

namespace tulv::os {
namespace {

using Clock = std::chrono::steady_clock;

// The child's status once it ended by `deadline`; none when it still runs
// then (a program that closed its output may still hang). A wait that fails
// says so: reading it as a clean exit would pass a program nobody saw end.
Result<std::optional<int>> wait_until(pid_t pid, Clock::time_point deadline) {
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        if (done < 0 && errno != EINTR) return fail(text::errno_text(errno));
        if (Clock::now() >= deadline) return std::optional<int>();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

Result<BoundedRun> run_bounded(const std::filesystem::path& program, const std::vector<std::string>& args,
                               std::chrono::milliseconds bound, std::size_t out_limit) {
    threads::assert_may_block("running a program to its end");
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail(text::errno_text(errno));
    UniqueFd read_end(pipe_fds[0]);
    UniqueFd write_end(pipe_fds[1]);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, write_end.get(), 1);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return fail(text::errno_text(spawned));
    write_end = UniqueFd();

    BoundedRun run;
    const auto deadline = Clock::now() + bound;
    bool timed_out = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd watched{read_end.get(), POLLIN, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            timed_out = ready == 0;
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Past the limit the rest is read and dropped, so the program is
        // never held up writing.
        if (run.out.size() < out_limit)
            run.out.append(buffer, std::min(static_cast<std::size_t>(n), out_limit - run.out.size()));
    }
    std::optional<int> status;
    if (!timed_out) status = TRY(wait_until(pid, deadline));
    if (!status) {
        ::kill(pid, SIGKILL);
        reap(pid);
        return fail("程序没有按时结束。");
    }
    if (WIFEXITED(*status)) run.code = WEXITSTATUS(*status);
    return run;
}

}  // namespace tulv::os
