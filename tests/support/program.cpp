#include "support/program.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tulv::testing {

std::filesystem::path program_path() {
    const char* dir = std::getenv("TULV_BINARY_DIR");
    return std::filesystem::path(dir ? dir : ".") / "tulv";
}

bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ready();
}

std::filesystem::path make_program_folder(const std::filesystem::path& dir, const std::string& route_url) {
    namespace fs = std::filesystem;
    fs::create_directories(dir / "config");
    std::error_code ec;
    fs::create_hard_link(program_path(), dir / "tulv", ec);
    if (ec) fs::copy_file(program_path(), dir / "tulv", fs::copy_options::overwrite_existing);
    const std::string table = R"({"routes":[{"id":"local","url":")" + route_url + R"(","locales":[]}]})";
    std::FILE* out = std::fopen((dir / "config/service.json").c_str(), "wb");
    if (!out) throw std::runtime_error("cannot write the route table");
    std::fwrite(table.data(), 1, table.size(), out);
    std::fclose(out);
    return dir;
}

Program::Program(const std::filesystem::path& home, const std::filesystem::path& program_dir,
                 std::vector<std::string> arguments)
    : m_home(home) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.starts_with("HOME=") || entry.starts_with("XDG_DATA_HOME=") || entry.starts_with("XDG_CONFIG_HOME="))
            continue;
        env.push_back(entry);
    }
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
    env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    arguments.insert(arguments.begin(), (program_dir / "tulv").string());
    std::vector<char*> argv, envp;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("cannot start the program");
}

Program::~Program() {
    if (m_pid > 0) stop(SIGKILL, std::chrono::seconds(5));
}

std::filesystem::path Program::data_root() const { return m_home / ".local/share/app.tulv.companion"; }

std::optional<int> Program::wait_exit(std::chrono::milliseconds limit) {
    if (m_pid <= 0) return std::nullopt;
    int status = 0;
    std::optional<int> result;
    wait_until(
        [&] {
            if (waitpid(m_pid, &status, WNOHANG) != m_pid) return false;
            result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        },
        limit);
    if (result) m_pid = -1;
    return result;
}

int Program::stop(int signal, std::chrono::milliseconds limit) {
    if (m_pid <= 0) return -1;
    ::kill(m_pid, signal);
    if (auto status = wait_exit(limit)) return *status;
    ::kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    return -1;
}

}  // namespace tulv::testing
