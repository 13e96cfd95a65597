#include "os/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <dirent.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/writable_pipe.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <mutex>

#include "base/fd.h"
#include "base/guarded.h"
#include "base/text.h"
#include "base/use_nothrow.h"

extern char** environ;

namespace tulv::os {
namespace {

using namespace asio::experimental::awaitable_operators;


std::string spawn_error(const ChildOptions& options, int code) {
    return fmt::format("无法启动程序 {}：{}", options.program.filename().string(), text::errno_text(code));
}

// The pipe of one standard stream: the child's end and ours.
struct StreamPipe {
    UniqueFd child;
    UniqueFd ours;
};

Result<StreamPipe> make_pipe(bool child_reads) {
    std::array<int, 2> ends{};
    // Close-on-exec on both ends: the child gets its end by dup2, which
    // clears the flag on the copy only, and no other child inherits either.
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) return fail(text::errno_text(errno));
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);
    if (child_reads) return StreamPipe{std::move(read_end), std::move(write_end)};
    return StreamPipe{std::move(write_end), std::move(read_end)};
}

struct Streams {
    std::optional<StreamPipe> in, out, err;
};

Result<Streams> make_streams(const ChildOptions& options) {
    Streams streams;
    if (options.in == Stdio::pipe) streams.in.emplace(TRY(make_pipe(true)));
    if (options.out == Stdio::pipe) streams.out.emplace(TRY(make_pipe(false)));
    if (options.err == Stdio::pipe) streams.err.emplace(TRY(make_pipe(false)));
    return streams;
}

// Everything the processes between fork and exec use, prepared before the
// fork: after it only system calls run (the program has many threads, and a
// lock one of them held stays held in the copy).
struct Launch {
    const char* program = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const char* working_dir = nullptr;
    std::optional<int> nice;
    std::array<Stdio, 3> how{};
    std::array<int, 3> stream{-1, -1, -1};
    // Reads end of file once this program let go of the child: its handle
    // asked for the end, or the program itself is gone, however it ended.
    int lifeline = -1;
    // Close-on-exec: end of file once the child's exec succeeded, otherwise
    // the errno that stopped it.
    int report = -1;
};

// The copies between fork and exec (the keeper and the child) call the
// kernel itself: a sanitizer wraps the C library's functions of these names
// with bookkeeping of its own, which may wait on a lock another thread of
// this program held at the moment of the copy. Such a copy never answers,
// and the program's wait for its answer (a runtime thread's) never ends.
namespace kernel {

int open(const char* path, int flags) { return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, 0)); }
int close(int fd) { return static_cast<int>(::syscall(SYS_close, fd)); }
// `from` and `to` differ.
int dup2(int from, int to) { return static_cast<int>(::syscall(SYS_dup3, from, to, 0)); }
ssize_t read(int fd, void* into, std::size_t size) { return ::syscall(SYS_read, fd, into, size); }
ssize_t write(int fd, const void* from, std::size_t size) { return ::syscall(SYS_write, fd, from, size); }
int kill(pid_t pid, int sig) { return static_cast<int>(::syscall(SYS_kill, pid, sig)); }
int prctl(int option, unsigned long value) { return static_cast<int>(::syscall(SYS_prctl, option, value, 0, 0, 0)); }
// Without a time limit.
int poll(pollfd* fds, nfds_t count) {
    return static_cast<int>(::syscall(SYS_ppoll, fds, count, nullptr, nullptr, sizeof(std::uint64_t)));
}
pid_t wait_any(int* status) { return static_cast<pid_t>(::syscall(SYS_wait4, -1, status, 0, nullptr)); }

// The kernel's own form of a signal's action: handler, flags, restorer and
// a mask of 64 signals.
struct SignalAction {
    void (*handler)(int) = SIG_DFL;
    unsigned long flags = 0;
    void (*restorer)() = nullptr;
    std::uint64_t mask = 0;
};
void default_action(int sig) {
    const SignalAction defaults;
    ::syscall(SYS_rt_sigaction, sig, &defaults, nullptr, sizeof defaults.mask);
}
void unblock_signals() {
    const std::uint64_t none = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
}

}  // namespace kernel

// The child's standard streams onto 0, 1 and 2 (a descriptor already in
// place keeps it, without its close-on-exec flag).
bool set_streams(const Launch& launch) {
    for (int target = 0; target < 3; ++target) {
        int source = launch.stream[static_cast<std::size_t>(target)];
        switch (launch.how[static_cast<std::size_t>(target)]) {
            case Stdio::inherit: continue;
            case Stdio::null:
                source = kernel::open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
                if (source < 0) return false;
                break;
            case Stdio::pipe: break;
        }
        if (source == target) {
            if (::fcntl(source, F_SETFD, 0) != 0) return false;
        } else if (kernel::dup2(source, target) < 0) {
            return false;
        }
    }
    return true;
}

// How the keeper and the child end: the system call itself. `_exit` may be
// wrapped (a sanitizer runs its own exit work there, taking locks another
// thread of this program may have held at the moment of the copy), and a
// copy that waits on such a lock never ends, nor does the wait for it.
[[noreturn]] void end_copy(int code) {
    ::syscall(SYS_exit_group, code);
    __builtin_unreachable();
}

[[noreturn]] void report_and_exit(int report, int code) {
    (void)!kernel::write(report, &code, sizeof code);
    end_copy(127);
}

// The child proper, in the process the keeper forked: it dies with its
// keeper, and the keeper's id is checked after asking, since the keeper may
// have died just before.
[[noreturn]] void exec_child(const Launch& launch, pid_t keeper) {
    if (kernel::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != keeper) end_copy(127);
    // A group of its own: a terminal's signals to this program's group do
    // not reach it, and the group's kill reaches what it started in it.
    ::setpgid(0, 0);
    if (launch.nice) {
        errno = 0;
        const int current = ::getpriority(PRIO_PROCESS, 0);
        if (::setpriority(PRIO_PROCESS, 0, std::clamp(current + *launch.nice, -20, 19)) != 0)
            report_and_exit(launch.report, errno);
    }
    if (launch.working_dir && ::chdir(launch.working_dir) != 0) report_and_exit(launch.report, errno);
    ::execve(launch.program, launch.argv, launch.envp);
    report_and_exit(launch.report, errno);
}

// Sends SIGKILL to every process whose parent is the keeper, read from
// /proc without allocating.
void kill_own_children(pid_t self) {
    const int dir = kernel::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    alignas(8) char entries[4096];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dir, entries, sizeof entries);
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
            at += entry->d_reclen;
            pid_t pid = 0;
            const char* name = entry->d_name;
            if (*name == '\0') continue;
            for (; *name >= '0' && *name <= '9'; ++name) pid = pid * 10 + (*name - '0');
            if (*name != '\0' || pid == self) continue;
            char path[40];
            char* end = path + sizeof path;
            char* write = end;
            *--write = '\0';
            // "/proc/<pid>/stat", built back to front.
            const char suffix[] = "/stat";
            write -= sizeof suffix - 1;
            std::copy_n(suffix, sizeof suffix - 1, write);
            for (pid_t rest = pid; rest > 0; rest /= 10) *--write = static_cast<char>('0' + rest % 10);
            const char prefix[] = "/proc/";
            write -= sizeof prefix - 1;
            std::copy_n(prefix, sizeof prefix - 1, write);
            const int stat = kernel::open(write, O_RDONLY | O_CLOEXEC);
            if (stat < 0) continue;
            // "pid (name) state ppid ...": the name holds at most 15
            // characters, so the parent's id is well inside this.
            char line[256];
            const ssize_t got = kernel::read(stat, line, sizeof line);
            kernel::close(stat);
            if (got <= 0) continue;
            const char* close_paren = nullptr;
            for (ssize_t i = 0; i < got; ++i)
                if (line[i] == ')') close_paren = line + i;
            if (!close_paren || close_paren + 4 >= line + got) continue;
            const char* field = close_paren + 4;  // past ") S "
            pid_t parent = 0;
            for (; field < line + got && *field >= '0' && *field <= '9'; ++field) parent = parent * 10 + (*field - '0');
            if (parent == self) kernel::kill(pid, SIGKILL);
        }
    }
    kernel::close(dir);
}

// The keeper: a small process between this program and each child. It is a
// child subreaper, so whatever the child starts stays below it even after a
// setsid and a double fork; when the child ends, when the handle asks, or
// when this program is gone (even by SIGKILL: its lifeline reads end of
// file), it kills every process below it, round by round, until none is
// left, and then ends the way the child ended.
[[noreturn]] void keep(const Launch& launch) {
    for (int sig = 1; sig < NSIG; ++sig) kernel::default_action(sig);
    kernel::unblock_signals();
    ::setpgid(0, 0);
    if (kernel::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) report_and_exit(launch.report, errno);
    if (!set_streams(launch)) report_and_exit(launch.report, errno);
    // Only the streams, the lifeline and the report stay open.
    const int low = std::min(launch.lifeline, launch.report);
    const int high = std::max(launch.lifeline, launch.report);
    ::close_range(3, static_cast<unsigned>(low - 1), 0);
    ::close_range(static_cast<unsigned>(low + 1), static_cast<unsigned>(high - 1), 0);
    ::close_range(static_cast<unsigned>(high + 1), ~0U, 0);

    const pid_t self = ::getpid();
    // _Fork again, never fork: the keeper is a copy of a threaded program,
    // and fork would take the C library's locks (and a sanitizer's), which
    // another of its threads may have held at the moment of the copy, so
    // the keeper could wait on them forever and this program with it.
    const pid_t child = ::_Fork();
    if (child < 0) report_and_exit(launch.report, errno);
    if (child == 0) {
        kernel::close(launch.lifeline);
        exec_child(launch, self);
    }
    kernel::close(launch.report);
    // The keeper holds none of the child's streams: end of file on its
    // output means the child and all it started closed it.
    const int null = kernel::open("/dev/null", O_RDWR);
    for (int target = 0; target < 3; ++target)
        if (launch.how[static_cast<std::size_t>(target)] != Stdio::inherit) kernel::dup2(null, target);
    if (null > 2) kernel::close(null);

    const int child_fd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    pollfd watched[2] = {{launch.lifeline, POLLIN, 0}, {child_fd, POLLIN, 0}};
    if (child_fd >= 0) retry_on_eintr([&] { return kernel::poll(watched, 2); });
    int status = 0;
    bool child_reaped = false;
    for (;;) {
        kill_own_children(self);
        int one = 0;
        const pid_t ended = kernel::wait_any(&one);
        if (ended < 0 && errno == EINTR) continue;
        if (ended < 0) break;
        if (ended == child) {
            status = one;
            child_reaped = true;
        }
    }
    if (!child_reaped || WIFEXITED(status)) end_copy(child_reaped ? WEXITSTATUS(status) : 127);
    // Ends by the child's signal, so the handle sees what ended the child.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    kernel::kill(self, WTERMSIG(status));
    end_copy(128 + WTERMSIG(status));
}

ExitStatus status_of(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED) return {info.si_status, std::nullopt};
    return {std::nullopt, info.si_status};
}

// The keeper's process descriptor, its lifeline and whether it was reaped.
// The lock makes the ending and the reaping exclusive.
class Reaper {
public:
    Reaper(Executor executor, int pidfd, UniqueFd lifeline)
        : m_descriptor(std::move(executor), pidfd), m_ending(Ending{.lifeline = std::move(lifeline), .status = std::nullopt}) {}
    Reaper(const Reaper&) = delete;
    Reaper& operator=(const Reaper&) = delete;

    // Lets go of the lifeline: the keeper kills the child and everything
    // below it, then ends.
    void kill_group() {
        m_ending.lock_ignoring_poison()->lifeline.reset();
    }

    bool reaped() {
        return m_ending.lock_ignoring_poison()->status.has_value();
    }

    // Once the descriptor reads ready the keeper has ended, and with it
    // everything the child started.
    Result<ExitStatus> reap() {
        auto ending = m_ending.lock_ignoring_poison();
        if (ending->status) return *ending->status;
        siginfo_t info{};
        if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(m_descriptor.native_handle()), &info,
                     WEXITED | WNOHANG) != 0)
            return fail(text::errno_text(errno));
        if (info.si_pid == 0) return fail("子进程尚未结束。");
        ending->status = status_of(info);
        ending->lifeline.reset();
        return *ending->status;
    }

    asio::posix::stream_descriptor& descriptor() { return m_descriptor; }

private:
    struct Ending {
        UniqueFd lifeline;
        std::optional<ExitStatus> status;
    };

    asio::posix::stream_descriptor m_descriptor;
    Guarded<Ending> m_ending;
};

template <class Pipe>
std::optional<Pipe> wrap(Executor executor, std::optional<StreamPipe>& pipe) {
    if (!pipe) return std::nullopt;
    return Pipe(executor, pipe->ours.release());
}

class PosixChild final : public Child {
public:
    PosixChild(Executor executor, UniqueFd pidfd, UniqueFd lifeline, Streams& streams)
        : m_reaper(std::make_shared<Reaper>(executor, pidfd.release(), std::move(lifeline))),
          m_in(wrap<asio::writable_pipe>(executor, streams.in)),
          m_out(wrap<asio::readable_pipe>(executor, streams.out)),
          m_err(wrap<asio::readable_pipe>(executor, streams.err)) {}

    ~PosixChild() override {
        if (m_reaper->reaped()) return;
        m_reaper->kill_group();
        // The runtime reaps it once the kill took effect; this handle's
        // owner need not wait.
        auto reaper = m_reaper;
        reaper->descriptor().async_wait(asio::posix::descriptor_base::wait_read,
                                        [reaper](const boost::system::error_code&) { (void)reaper->reap(); });
    }

    Task<Result<>> write_stdin(std::string bytes) override {
        if (!m_in || !m_in->is_open()) co_return fail("子进程的输入已关闭。");
        auto [ec, n] = co_await asio::async_write(*m_in, asio::buffer(bytes), use_nothrow);
        if (ec) co_return fail("无法写入子进程的输入：" + ec.message());
        co_return Result<>{};
    }

    void close_stdin() override {
        if (!m_in) return;
        boost::system::error_code ignored;
        m_in->close(ignored);
    }

    Task<ChildResult<std::string>> read_stdout(std::size_t limit) override { return read_all(m_out, limit); }
    Task<ChildResult<std::string>> read_stderr(std::size_t limit) override { return read_all(m_err, limit); }

    Task<ChildResult<ExitStatus>> wait() override {
        if (!m_reaper->reaped()) {
            auto [ec] = co_await m_reaper->descriptor().async_wait(asio::posix::descriptor_base::wait_read,
                                                                  use_nothrow);
            if (ec) co_return fail(ChildError::wait_failed, "无法等待子进程：" + ec.message());
        }
        auto status = m_reaper->reap();
        if (!status) co_return fail(ChildError::reap_failed, std::move(status).error());
        co_return *status;
    }

    Task<Result<std::string>> read_some(StdStream stream, std::size_t max) override {
        auto& pipe = stream == StdStream::out ? m_out : m_err;
        if (!pipe) co_return fail("子进程的这一输出不是管道。");
        std::string data(max, '\0');
        auto [ec, n] = co_await pipe->async_read_some(asio::buffer(data), use_nothrow);
        if (ec == asio::error::eof) co_return std::string();
        if (ec) co_return fail("无法读取子进程的输出：" + ec.message());
        data.resize(n);
        co_return data;
    }

    bool has_ended() override {
        if (m_reaper->reaped()) return true;
        pollfd ready{m_reaper->descriptor().native_handle(), POLLIN, 0};
        return ::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN);
    }

    void kill() override { m_reaper->kill_group(); }

private:
    static Task<ChildResult<std::string>> read_all(std::optional<asio::readable_pipe>& pipe, std::size_t limit) {
        if (!pipe) co_return fail(ChildError::read_failed, "子进程的这一输出不是管道。");
        std::string data;
        const std::size_t cap = limit == std::numeric_limits<std::size_t>::max() ? limit : limit + 1;
        auto [ec, n] = co_await asio::async_read(*pipe, asio::dynamic_buffer(data, cap), use_nothrow);
        if (data.size() > limit) co_return fail(ChildError::output_too_long, std::string(kChildOutputTooLong));
        if (ec && ec != asio::error::eof) co_return fail(ChildError::read_failed, "无法读取子进程的输出：" + ec.message());
        co_return data;
    }

    std::shared_ptr<Reaper> m_reaper;
    std::optional<asio::writable_pipe> m_in;
    std::optional<asio::readable_pipe> m_out;
    std::optional<asio::readable_pipe> m_err;
};

class PosixSpawner final : public ChildSpawner {
public:
    explicit PosixSpawner(Executor executor) : m_executor(std::move(executor)) {}

    Result<std::unique_ptr<Child>> spawn(const ChildOptions& options) override {
        if (!options.program.is_absolute()) return fail(spawn_error(options, ENOENT));
        auto streams = make_streams(options);
        if (!streams) return fail(fmt::format("无法启动程序 {}：{}", options.program.filename().string(),
                                              streams.error()));
        const std::string program = options.program.string();
        const std::string working_dir = options.working_dir ? options.working_dir->string() : std::string();
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        if (options.environment) {
            for (const auto& entry : *options.environment) envp.push_back(const_cast<char*>(entry.c_str()));
            envp.push_back(nullptr);
        }
        std::array<int, 2> lifeline{};
        std::array<int, 2> report{};
        if (::pipe2(lifeline.data(), O_CLOEXEC) != 0) return fail(spawn_error(options, errno));
        UniqueFd lifeline_read(lifeline[0]);
        UniqueFd lifeline_write(lifeline[1]);
        if (::pipe2(report.data(), O_CLOEXEC) != 0) return fail(spawn_error(options, errno));
        UniqueFd report_read(report[0]);
        UniqueFd report_write(report[1]);

        Launch launch;
        launch.program = program.c_str();
        launch.argv = argv.data();
        launch.envp = options.environment ? envp.data() : environ;
        launch.working_dir = options.working_dir ? working_dir.c_str() : nullptr;
        launch.nice = options.nice;
        launch.how = {options.in, options.out, options.err};
        launch.stream = {streams->in ? streams->in->child.get() : -1, streams->out ? streams->out->child.get() : -1,
                         streams->err ? streams->err->child.get() : -1};
        launch.lifeline = lifeline_read.get();
        launch.report = report_write.get();

        // _Fork: no fork handlers run, and the copy runs nothing but system
        // calls before it ends or its child execs.
        const pid_t keeper = ::_Fork();
        if (keeper < 0) return fail(spawn_error(options, errno));
        if (keeper == 0) keep(launch);
        // Nobody reaps the keeper but its handle, so its id names it until
        // then: the descriptor taken now is the keeper's.
        // The C library's header lacks C linkage for C++ here: the system call.
        UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, keeper, 0)));
        const int pidfd_error = errno;
        lifeline_read.reset();
        report_write.reset();
        int code = 0;
        // The keeper answers at once (exec or its failure): no wait to assert.
        const ssize_t got = retry_on_eintr([&] { return ::read(report_read.get(), &code, sizeof code); });
        if (pidfd.get() < 0 || got > 0) {
            // The keeper cleans up and ends once its lifeline is gone.
            lifeline_write.reset();
            ::waitpid(keeper, nullptr, 0);
            return fail(spawn_error(options, got > 0 ? code : pidfd_error));
        }
        return std::make_unique<PosixChild>(m_executor, std::move(pidfd), std::move(lifeline_write), *streams);
    }

private:
    Executor m_executor;
};

Task<ChildResult<std::string>> read_or_kill(Child& child, bool from_stdout, std::size_t limit) {
    // Two awaits, not one in each arm of a conditional: GCC 12 destroys the
    // result of such an expression twice.
    ChildResult<std::string> data;
    if (from_stdout)
        data = co_await child.read_stdout(limit);
    else
        data = co_await child.read_stderr(limit);
    // Too much output: nothing more will be read, so the child ends here
    // instead of waiting on a full pipe forever.
    if (!data) child.kill();
    co_return data;
}

Task<void> feed(Child& child, std::string input) {
    // A child that exits without reading all its input is not a failure of
    // the feeding: its exit status and output say how it went.
    if (!input.empty()) (void)co_await child.write_stdin(std::move(input));
    child.close_stdin();
}

}  // namespace

std::unique_ptr<ChildSpawner> posix_spawner(Executor executor) {
    // A write to the standard input of a child that stopped reading must
    // fail with EPIPE here, not end the whole program by SIGPIPE. Children
    // get the default back (keep).
    static std::once_flag ignore_sigpipe;
    std::call_once(ignore_sigpipe, [] { ::signal(SIGPIPE, SIG_IGN); });
    return std::make_unique<PosixSpawner>(std::move(executor));
}

Task<ChildResult<Finished>> run_to_end(Child& child, std::string input, std::size_t limit) {
    return run_to_end(child, std::move(input), limit, limit);
}

Task<ChildResult<Finished>> run_to_end(Child& child, std::string input, std::size_t out_limit, std::size_t err_limit) {
    auto fed = feed(child, std::move(input));
    auto out = read_or_kill(child, true, out_limit);
    auto err = read_or_kill(child, false, err_limit);
    auto [out_text, err_text] = co_await (std::move(fed) && (std::move(out) && std::move(err)));
    auto status = co_await child.wait();
    if (!out_text) co_return std::unexpected(std::move(out_text).error());
    if (!err_text) co_return std::unexpected(std::move(err_text).error());
    if (!status) co_return std::unexpected(std::move(status).error());
    co_return Finished{*status, std::move(*out_text), std::move(*err_text)};
}

}  // namespace tulv::os
