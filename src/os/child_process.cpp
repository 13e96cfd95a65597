#include "os/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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
#include <limits>
#include <mutex>
#include <thread>

#include "base/text.h"

extern char** environ;

namespace tulv::os {
namespace {

using namespace asio::experimental::awaitable_operators;
constexpr auto use_nothrow = asio::as_tuple(asio::use_awaitable);


std::string spawn_error(const ChildOptions& options, int code) {
    return fmt::format("无法启动程序 {}：{}", options.program.filename().string(), text::errno_text(code));
}

// A descriptor until it is handed on.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&&) = delete;
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd = -1;
};

// The pipe of one standard stream: the child's end and ours.
struct StreamPipe {
    Fd child;
    Fd ours;
};

Result<StreamPipe> make_pipe(bool child_reads) {
    std::array<int, 2> ends{};
    // Close-on-exec on both ends: the child gets its end by dup2, which
    // clears the flag on the copy only, and no other child inherits either.
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) return fail(text::errno_text(errno));
    Fd read_end(ends[0]);
    Fd write_end(ends[1]);
    if (child_reads) return StreamPipe{std::move(read_end), std::move(write_end)};
    return StreamPipe{std::move(write_end), std::move(read_end)};
}

// posix_spawn's two records, freed with their owner.
struct SpawnRecords {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    SpawnRecords() {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
    }
    ~SpawnRecords() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    SpawnRecords(const SpawnRecords&) = delete;
    SpawnRecords& operator=(const SpawnRecords&) = delete;
};

int prepare_attributes(posix_spawnattr_t& attributes) {
    // Group 0: the child leads a group of its own. The default SIGPIPE and
    // an empty mask: the runtime's threads may block or ignore signals, and
    // a child inherits both.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t mask;
    sigemptyset(&mask);
    const short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (int rc = ::posix_spawnattr_setflags(&attributes, flags)) return rc;
    if (int rc = ::posix_spawnattr_setpgroup(&attributes, 0)) return rc;
    if (int rc = ::posix_spawnattr_setsigdefault(&attributes, &defaults)) return rc;
    return ::posix_spawnattr_setsigmask(&attributes, &mask);
}

int add_stream(posix_spawn_file_actions_t& actions, Stdio how, const std::optional<StreamPipe>& pipe, int target) {
    switch (how) {
        case Stdio::pipe: return ::posix_spawn_file_actions_adddup2(&actions, pipe->child.get(), target);
        case Stdio::null:
            return ::posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY,
                                                      0);
        case Stdio::inherit: return 0;
    }
    return 0;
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

int prepare_actions(posix_spawn_file_actions_t& actions, const ChildOptions& options, const Streams& streams) {
    if (int rc = add_stream(actions, options.in, streams.in, 0)) return rc;
    if (int rc = add_stream(actions, options.out, streams.out, 1)) return rc;
    if (int rc = add_stream(actions, options.err, streams.err, 2)) return rc;
    if (options.working_dir)
        if (int rc = ::posix_spawn_file_actions_addchdir_np(&actions, options.working_dir->c_str())) return rc;
    // Whatever this program holds open without close-on-exec (descriptors
    // a library made) stays here.
    return ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
}

// Runs posix_spawn; with a niceness, on a thread of its own that takes the
// niceness first: Linux keeps it per thread and a new process inherits the
// spawning thread's, so the child never runs a moment at the program's
// priority, and no thread of the program keeps the lower one.
int spawn_process(pid_t& pid, const std::string& program, const SpawnRecords& records, char* const* argv,
                  char* const* envp, std::optional<int> nice) {
    const auto run = [&] {
        return ::posix_spawn(&pid, program.c_str(), &records.actions, &records.attributes, argv, envp);
    };
    if (!nice) return run();
    int rc = 0;
    std::thread spawner([&] {
        errno = 0;
        const int current = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        const int wanted = std::clamp(current + *nice, -20, 19);
        if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), wanted) != 0) {
            rc = errno;
            return;
        }
        rc = run();
    });
    spawner.join();
    return rc;
}

ExitStatus status_of(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED) return {info.si_status, std::nullopt};
    return {std::nullopt, info.si_status};
}

// The child's process descriptor and whether it was reaped. The lock makes
// the group's kill and the reaping exclusive: while the child is not reaped
// its id, and so its group's id, cannot name another process.
class Reaper {
public:
    Reaper(Executor executor, pid_t pid, int pidfd) : m_pid(pid), m_descriptor(std::move(executor), pidfd) {}

    void kill_group() {
        std::lock_guard lock(m_mutex);
        if (!m_status) ::kill(-m_pid, SIGKILL);
    }

    bool reaped() {
        std::lock_guard lock(m_mutex);
        return m_status.has_value();
    }

    // Once the descriptor reads ready the child has ended: the rest of its
    // group is killed while its id still holds the group, then it is reaped.
    Result<ExitStatus> reap() {
        std::lock_guard lock(m_mutex);
        if (m_status) return *m_status;
        ::kill(-m_pid, SIGKILL);
        siginfo_t info{};
        if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(m_descriptor.native_handle()), &info,
                     WEXITED | WNOHANG) != 0)
            return fail(text::errno_text(errno));
        if (info.si_pid == 0) return fail("子进程尚未结束。");
        m_status = status_of(info);
        return *m_status;
    }

    asio::posix::stream_descriptor& descriptor() { return m_descriptor; }

private:
    std::mutex m_mutex;
    const pid_t m_pid;
    asio::posix::stream_descriptor m_descriptor;
    std::optional<ExitStatus> m_status;
};

template <class Pipe>
std::optional<Pipe> wrap(Executor executor, std::optional<StreamPipe>& pipe) {
    if (!pipe) return std::nullopt;
    return Pipe(executor, pipe->ours.release());
}

class PosixChild final : public Child {
public:
    PosixChild(Executor executor, pid_t pid, Fd pidfd, Streams& streams)
        : m_reaper(std::make_shared<Reaper>(executor, pid, pidfd.release())),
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

    Task<Result<std::string>> read_stdout(std::size_t limit) override { return read_all(m_out, limit); }
    Task<Result<std::string>> read_stderr(std::size_t limit) override { return read_all(m_err, limit); }

    Task<Result<ExitStatus>> wait() override {
        if (!m_reaper->reaped()) {
            auto [ec] = co_await m_reaper->descriptor().async_wait(asio::posix::descriptor_base::wait_read,
                                                                  use_nothrow);
            if (ec) co_return fail("无法等待子进程：" + ec.message());
        }
        co_return m_reaper->reap();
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
    static Task<Result<std::string>> read_all(std::optional<asio::readable_pipe>& pipe, std::size_t limit) {
        if (!pipe) co_return fail("子进程的这一输出不是管道。");
        std::string data;
        const std::size_t cap = limit == std::numeric_limits<std::size_t>::max() ? limit : limit + 1;
        auto [ec, n] = co_await asio::async_read(*pipe, asio::dynamic_buffer(data, cap), use_nothrow);
        if (data.size() > limit) co_return fail(std::string(kChildOutputTooLong));
        if (ec && ec != asio::error::eof) co_return fail("无法读取子进程的输出：" + ec.message());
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
        SpawnRecords records;
        if (int rc = prepare_attributes(records.attributes)) return fail(spawn_error(options, rc));
        if (int rc = prepare_actions(records.actions, options, *streams)) return fail(spawn_error(options, rc));

        const std::string program = options.program.string();
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        if (options.environment) {
            for (const auto& entry : *options.environment) envp.push_back(const_cast<char*>(entry.c_str()));
            envp.push_back(nullptr);
        }
        pid_t pid = 0;
        if (int rc = spawn_process(pid, program, records, argv.data(), options.environment ? envp.data() : environ,
                                   options.nice))
            return fail(spawn_error(options, rc));
        // Nobody reaps this child but its handle, so its id names it until
        // then: the descriptor taken now is the child's.
        // The C library's header lacks C linkage for C++ here: the system call.
        Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
        if (pidfd.get() < 0) {
            const int code = errno;
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return fail(spawn_error(options, code));
        }
        return std::make_unique<PosixChild>(m_executor, pid, std::move(pidfd), *streams);
    }

private:
    Executor m_executor;
};

Task<Result<std::string>> read_or_kill(Child& child, bool from_stdout, std::size_t limit) {
    // Two awaits, not one in each arm of a conditional: GCC 12 destroys the
    // result of such an expression twice.
    Result<std::string> data;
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
    // get the default back (prepare_attributes).
    static std::once_flag ignore_sigpipe;
    std::call_once(ignore_sigpipe, [] { ::signal(SIGPIPE, SIG_IGN); });
    return std::make_unique<PosixSpawner>(std::move(executor));
}

Task<Result<Finished>> run_to_end(Child& child, std::string input, std::size_t limit) {
    return run_to_end(child, std::move(input), limit, limit);
}

Task<Result<Finished>> run_to_end(Child& child, std::string input, std::size_t out_limit, std::size_t err_limit) {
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
