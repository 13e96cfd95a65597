#include "support/line_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace tulv::testing {

LineChild::LineChild(std::vector<std::string> args) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    m_in = in[1];
    m_out = out[0];
}

LineChild::~LineChild() {
    if (m_in >= 0) ::close(m_in);
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) ::close(m_out);
}

bool LineChild::send(const std::string& line) {
    const std::string text = line + "\n";
    return m_in >= 0 && write(m_in, text.data(), text.size()) == ssize_t(text.size());
}

std::optional<std::string> LineChild::wait_line(const std::string& prefix, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (auto end = m_buffer.find('\n'); end != std::string::npos; end = m_buffer.find('\n')) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            if (line.starts_with(prefix)) return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_out < 0) return std::nullopt;
        pollfd wait{m_out, POLLIN, 0};
        if (poll(&wait, 1, int(left.count())) <= 0) return std::nullopt;
        char chunk[512];
        const ssize_t n = read(m_out, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        m_buffer.append(chunk, std::size_t(n));
    }
}

std::string support_program(const std::string& name) {
    if (const char* build = std::getenv("TULV_BINARY_DIR")) return (std::filesystem::path(build) / "tests" / name).string();
    return (std::filesystem::canonical("/proc/self/exe").parent_path() / name).string();
}

}  // namespace tulv::testing
