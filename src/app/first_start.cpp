#include "app/first_start.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "app/relaunch_exec.h"
#include "base/fd.h"
#include "base/text.h"
#include "components/program_switch.h"
#include "components/switch_record.h"
#include "os/xdg_base.h"

namespace tulv::app {
namespace {

namespace fs = std::filesystem;
using components::ProgramLayout;
using components::ProgramSwitchMark;

constexpr std::string_view kLockFile = "work/app/program_switch.lock";
// After the pipe closed, how long the new version may take to be gone
// before its silence counts as a start that lives on.
constexpr std::chrono::seconds kEndAfterClose{5};
// How long a silent version is given to end on SIGTERM before SIGKILL.
constexpr std::chrono::seconds kEndOnRequest{10};

int g_pipe = -1;
std::optional<std::string> g_came_back_from;

std::optional<std::string> take_variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    std::string copy = value;
    ::unsetenv(name);
    return copy;
}

void say(const std::string& line) { std::fputs((line + "\n").c_str(), stderr); }

// Waits until `fd` is readable or `limit` passed: true when it is.
bool readable_within(int fd, std::chrono::milliseconds limit) {
    pollfd entry{fd, POLLIN, 0};
    const int ready = retry_on_eintr([&] { return ::poll(&entry, 1, static_cast<int>(limit.count())); });
    return ready > 0;
}

bool ended_within(int pidfd, std::chrono::seconds limit) { return readable_within(pidfd, limit); }

// The arguments with the program that runs them as argv[0].
std::vector<std::string> arguments_for(const fs::path& program, std::vector<std::string> arguments) {
    if (arguments.empty()) arguments.emplace_back();
    arguments.front() = program.string();
    return arguments;
}

enum class Outcome { confirmed, failed, lives_on };

// What the new version (process `pidfd`) did within `bound`: said that it
// was set up (a byte on `pipe`), ended without a word, or closed the pipe and
// lives on (its exec failed, and the start that forked this watcher goes on
// as the old version, or it drops what it does not know). A silent one is
// ended.
Outcome watch(int pipe, int pidfd, pid_t program, std::chrono::seconds bound) {
    std::array<pollfd, 2> entries{pollfd{pipe, POLLIN, 0}, pollfd{pidfd, POLLIN, 0}};
    const int ready = retry_on_eintr([&] {
        return ::poll(entries.data(), entries.size(), static_cast<int>(std::chrono::milliseconds(bound).count()));
    });
    if (ready > 0 && (entries[0].revents & (POLLIN | POLLHUP))) {
        char byte = 0;
        if (retry_on_eintr([&] { return ::read(pipe, &byte, 1); }) == 1) return Outcome::confirmed;
        // Closed: by the process's end (the pidfd follows shortly), or by a
        // process that lives on.
        return ended_within(pidfd, kEndAfterClose) ? Outcome::failed : Outcome::lives_on;
    }
    if (ready > 0) return Outcome::failed;
    ::kill(program, SIGTERM);
    if (!ended_within(pidfd, kEndOnRequest)) {
        ::kill(program, SIGKILL);
        (void)ended_within(pidfd, kEndOnRequest);
    }
    return Outcome::failed;
}

// The watcher's whole life, in a process of its own session (a Ctrl+C or
// a closed terminal meant for the program must not end the watch). Never
// returns.
[[noreturn]] void run_watcher(const ProgramLayout& layout, const ProgramSwitchMark& mark, int pipe, int pidfd,
                              pid_t program, std::chrono::seconds bound, const std::vector<std::string>& arguments) {
    ::setsid();
    switch (watch(pipe, pidfd, program, bound)) {
    case Outcome::confirmed:
        if (auto pointed = components::confirm_first_start(layout, mark); !pointed)
            say("Tulv: " + pointed.error());
        std::_Exit(0);
    case Outcome::lives_on:
        std::_Exit(0);
    case Outcome::failed:
        break;
    }
    if (auto rejected = components::reject_first_start(layout, mark); !rejected) say("Tulv: " + rejected.error());
    ::setenv(kCameBackFromVariable, mark.version.c_str(), 1);
    const auto back = layout.current_program();
    const int error = exec_program(back, arguments_for(back, arguments));
    say("无法重新启动 Tulv。" + text::errno_text(error));
    std::_Exit(1);
}

// The lock every start takes around the decision, held by the watcher for
// as long as it watches.
UniqueFd lock_switch(const fs::path& data_root) {
    std::error_code ec;
    fs::create_directories((data_root / kLockFile).parent_path(), ec);
    UniqueFd lock(::open((data_root / kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock && retry_on_eintr([&] { return ::flock(lock.get(), LOCK_EX); }) != 0) lock.reset();
    return lock;
}

}  // namespace

void take_first_start_handover() {
    if (const auto pipe = take_variable(kFirstStartPipeVariable)) {
        int fd = -1;
        const auto [end, error] = std::from_chars(pipe->data(), pipe->data() + pipe->size(), fd);
        if (error == std::errc() && end == pipe->data() + pipe->size() && fd > 2 && ::fcntl(fd, F_GETFD) >= 0) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            g_pipe = fd;
        }
    }
    g_came_back_from = take_variable(kCameBackFromVariable);
}

void start_switched_version(const fs::path& data_root, const std::vector<std::string>& arguments,
                            std::chrono::seconds bound) {
    // The version being tried starts through here as well.
    if (g_pipe >= 0) return;
    const auto executable = os::running_executable();
    if (!executable) return;
    const auto layout = components::self_managed_layout(data_root, *executable);
    if (!layout || components::on_first_start(*layout)) return;
    const UniqueFd lock = lock_switch(data_root);
    if (!lock) return;
    const auto begun = components::begin_first_start(*layout);
    if (!begun) say("Tulv: " + begun.error());
    if (!begun || !*begun) return;
    const ProgramSwitchMark& mark = **begun;

    std::array<int, 2> ends{-1, -1};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) return;
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);
    const pid_t program = ::getpid();
    // Through syscall: the C library's header of this Debian declares
    // pidfd_open without C linkage for C++.
    const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, program, 0)));
    if (!pidfd) {
        (void)components::reject_first_start(*layout, mark);
        return;
    }
    // Two forks: the watcher is nobody's child here, so no process of ours
    // has to wait for it.
    const pid_t middle = ::fork();
    if (middle == 0) {
        if (::fork() == 0) {
            write_end.reset();
            run_watcher(*layout, mark, read_end.get(), pidfd.get(), program, bound, arguments);
        }
        std::_Exit(0);
    }
    if (middle > 0) retry_on_eintr([&] { return ::waitpid(middle, nullptr, 0); });
    read_end.reset();
    if (middle > 0) {
        const auto next = layout->program_dir / mark.version / components::kProgramFile;
        ::setenv(kFirstStartPipeVariable, std::to_string(write_end.get()).c_str(), 1);
        const int error = exec_program(next, arguments_for(next, arguments), write_end.get());
        ::unsetenv(kFirstStartPipeVariable);
        say("无法启动新版本：" + text::errno_text(error));
    }
    // The watcher, if there is one, sees the pipe close while this process
    // lives on, and leaves the rest to it: this version starts instead.
    write_end.reset();
    if (auto rejected = components::reject_first_start(*layout, mark); !rejected) say("Tulv: " + rejected.error());
}

void confirm_first_start() {
    if (g_pipe < 0) return;
    (void)retry_on_eintr([] { return ::write(g_pipe, "1", 1); });
    ::close(g_pipe);
    g_pipe = -1;
}

const std::optional<std::string>& came_back_from() { return g_came_back_from; }

}  // namespace tulv::app
