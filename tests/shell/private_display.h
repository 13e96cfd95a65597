// A virtual X display of the test's own (Xvfb started with -displayfd,
// which writes the display number once the server listens), and helper
// programs that live as long as the test needs them (a compositor). Tests
// that read the screen or move the pointer run there, so tests running
// beside them cannot cover their windows or take their pointer.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace tulv::testing {

// A child process, ended and reaped when the record goes.
struct ChildProcess {
    pid_t pid = 0;
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};
// The X server of a private display.
using PrivateDisplay = ChildProcess;

// Starts `argv` (a program on PATH and its arguments) in the background.
inline bool start_child(ChildProcess& child, std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&child.pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        child.pid = 0;
        return false;
    }
    return true;
}

// Starts Xvfb with one screen of `screen` ("1280x800x24") and points
// $DISPLAY at it; without Xvfb the display given to the test is kept.
inline void start_private_display(PrivateDisplay& display, std::string screen) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::string fd = std::to_string(fds[1]);
    char program[] = "Xvfb";
    std::vector<char*> argv{program,
                            const_cast<char*>("-displayfd"),
                            fd.data(),
                            const_cast<char*>("-screen"),
                            const_cast<char*>("0"),
                            screen.data(),
                            const_cast<char*>("-nolisten"),
                            const_cast<char*>("tcp"),
                            nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    int spawned = posix_spawnp(&display.pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        display.pid = 0;
        ::close(fds[0]);
        return;
    }
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    while (poll(&wait, 1, 10000) > 0) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    if (!number.empty()) setenv("DISPLAY", (":" + number).c_str(), 1);
}

}  // namespace tulv::testing
