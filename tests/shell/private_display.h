// A virtual X display of the test's own (Xvfb, or Xorg with the dummy driver
// where a test needs several monitors, on a claimed display number and
// started with -displayfd, which writes the number once the server
// listens), and helper
// programs that live as long as the test needs them (a compositor). Tests
// that read the screen or move the pointer run there, so tests running
// beside them cannot cover their windows or take their pointer.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "shell/number_claim.h"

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

// Reads the display number a server started with -displayfd writes on `fd`
// once it listens, and points $DISPLAY at it. The wait is long: a loaded
// machine takes tens of seconds to start a server, and a reader that gave up
// would leave the server failing to write its number and the test on the
// shared display. A server that ends closes the pipe, which ends the wait.
inline void take_display_number(int fd) {
    std::string number;
    pollfd wait{fd, POLLIN, 0};
    while (poll(&wait, 1, 120'000) > 0) {
        char c = 0;
        if (read(fd, &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(fd);
    if (!number.empty()) setenv("DISPLAY", (":" + number).c_str(), 1);
}

// Whether a server could listen on display `number`: no process holds its
// socket in the abstract namespace, where an X server listens first. Lock
// files do not tell: a server started with -displayfd (as every server of
// these tests is) writes none, and one left running by a test program that
// crashed, or by anything else, would make the next server on its number
// fail ("server already running").
inline bool display_socket_free(int number) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    return bound;
}

// A display number for a server of this process's own, claimed for the
// process's life (number_claim.h): left to itself, a server started with
// -displayfd picks the lowest free number, and two servers starting at once
// can pick the same one; one of them then fails. Above the numbers xvfb-run
// takes (99 up), and none where a server's lock file or socket shows one.
inline std::optional<int> claim_display_number() {
    auto claim = claim_number("displays", 300, 1000, static_cast<int>(getpid() % 1000), [](int number) {
        std::error_code ec;
        return !std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock", ec) &&
               display_socket_free(number);
    });
    if (!claim) return std::nullopt;
    claim->keep_for_process();
    return claim->number();
}

// Starts an X server (`args` after the program, which must contain "{fd}"
// where -displayfd's value goes) on a claimed display number and points
// $DISPLAY at it once it listens; without the server the display given to
// the test is kept.
inline void start_display_server(PrivateDisplay& display, std::vector<std::string> args) {
    const auto number = claim_display_number();
    if (!number) return;
    args.insert(args.begin() + 1, ":" + std::to_string(*number));
    int fds[2];
    if (pipe(fds) != 0) return;
    for (auto& a : args)
        if (a == "{fd}") a = std::to_string(fds[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    int spawned = posix_spawnp(&display.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        display.pid = 0;
        ::close(fds[0]);
        return;
    }
    take_display_number(fds[0]);
}

// Starts Xvfb with one screen of `screen` ("1280x800x24"), without key
// repeat: on a loaded machine a typed key can stay down past the repeat
// delay, and the field then reads "fakkke". Without a reset either: a server
// resets when its last client leaves, and a client connecting while it does
// (the next program of the test, started as the last one ended) is refused
// with "cannot open display"; a loaded machine makes the reset long.
inline void start_private_display(PrivateDisplay& display, std::string screen) {
    start_display_server(display,
                         {"Xvfb", "-displayfd", "{fd}", "-screen", "0", screen, "-nolisten", "tcp", "-r", "-noreset"});
}

// An Xvfb of the test program's own, made at the first call and ended with
// the process; $DISPLAY points at it from then on. On the display the other
// tests share, a window of a test running beside could take the keyboard's
// focus in the middle of a check (or of a typed address), and the shared
// server's life is not the caller's to decide. Whether it is running.
inline PrivateDisplay& own_display_server() {
    static PrivateDisplay display;
    return display;
}
inline bool use_own_display() {
    static const bool ready = [] {
        auto& display = own_display_server();
        const char* before = std::getenv("DISPLAY");
        const std::string shared = before ? before : "";
        start_private_display(display, "1920x1080x24");
        const char* now = std::getenv("DISPLAY");
        return display.pid > 0 && now && shared != now;
    }();
    return ready;
}

// For a failure's message: whether the server of `use_own_display` still
// runs, or how it ended.
inline std::string own_display_state() {
    const pid_t pid = own_display_server().pid;
    if (pid <= 0) return "no display server of the test's own";
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    const char* display = std::getenv("DISPLAY");
    const std::string name = std::string("the display server of ") + (display ? display : "?");
    if (ended == 0) return name + " runs";
    if (ended != pid) return name + " cannot be asked";
    own_display_server().pid = 0;
    if (WIFSIGNALED(status)) return name + " was ended by signal " + std::to_string(WTERMSIG(status));
    return name + " ended with status " + std::to_string(WEXITSTATUS(status));
}

// Xorg with the dummy video driver, whose outputs `xrandr` can switch on
// and lay out: GDK sees each output as a monitor (under Xvfb it sees one,
// whatever the layout). The server binary itself, not the wrapper that
// admits only console users; its configuration and log go to `dir`. Room
// for `width` × `height` pixels of outputs.
inline void start_private_xorg(PrivateDisplay& display, const std::filesystem::path& dir, int width = 3200,
                               int height = 1080) {
    std::ofstream(dir / "xorg.conf") << R"(Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0 - 1000.0
  VertRefresh 5.0 - 200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual )" << width << " " << height << R"(
  EndSubSection
EndSection
)";
    const std::string server = std::filesystem::exists("/usr/lib/xorg/Xorg") ? "/usr/lib/xorg/Xorg" : "Xorg";
    start_display_server(display, {server, "-config", (dir / "xorg.conf").string(), "-logfile", (dir / "xorg.log").string(),
                                   "-noreset", "+extension", "RANDR", "-nolisten", "tcp", "-displayfd", "{fd}"});
}

}  // namespace tulv::testing
