// Starts the real `tulv` program for end-to-end tests, with its own home and
// data folders, and stops it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/poll.h"

namespace tulv::testing {

// How long a start may take to its first records: a sanitizer build on a
// loaded machine, with a bus and a keyring of its own to start first, has
// been seen to need over 30 s.
inline constexpr std::chrono::seconds kProgramStartLimit{90};

class Program {
public:
    // `home` becomes HOME, with the XDG folders inside it; the program runs
    // from `program_dir` (see `make_program_folder`) in a session bus of its
    // own, with an unlocked keyring whose files stay in the home, so that a
    // later start with the same home finds what an earlier one saved (a
    // saved sign-in). On a shared bus a second program would hand its start
    // to whichever test's program holds the application's name, and exit.
    Program(const std::filesystem::path& home, const std::filesystem::path& program_dir,
            std::vector<std::string> arguments = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The program's process id (the `tulv` its private session runs; -1
    // until it is there).
    pid_t pid() const;
    std::filesystem::path data_root() const;
    // Sends the signal and waits up to `limit` for the exit; the exit status,
    // or -1 when it had to be killed.
    int stop(int signal, std::chrono::milliseconds limit);
    // Waits up to `limit` for the program to end by itself.
    std::optional<int> wait_exit(std::chrono::milliseconds limit);

private:
    std::filesystem::path m_home;
    // The private session (in a process group of its own) that runs it.
    pid_t m_pid = -1;
    mutable pid_t m_program = -1;
};

// The built program: $TULV_BINARY_DIR/tulv.
std::filesystem::path program_path();

// A program folder of its own: the built program (hard-linked, or copied) and
// a `config/service.json` whose one route is `route_url`, so that tests never
// reach for the hosted service.
std::filesystem::path make_program_folder(const std::filesystem::path& dir, const std::string& route_url);

// Where a start that never got to a step stood, for a failure's message: the
// program's processes (WebKit's among its children) with their CPU time, its
// main thread's stack and the memory the machine had left, so that a start
// that hung can be told from one that was slow or starved. Empty without a
// program.
std::string stall_report(pid_t program);

}  // namespace tulv::testing
