#include "support/program.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

#include "support/test_helpers.h"

extern char** environ;

namespace tulv::testing {

std::string stall_report(pid_t program) {
    if (program <= 0) return "";
    const std::string pid = std::to_string(program);
    std::string available = "unknown";
    std::ifstream meminfo("/proc/meminfo");
    for (std::string line; std::getline(meminfo, line);)
        if (line.starts_with("MemAvailable:")) available = line.substr(line.find_first_not_of(' ', 13));
    return "\nprocesses (pid, state, elapsed, CPU time):\n" +
           command_output("ps -o pid=,stat=,etime=,time=,comm= -p " + pid + " --ppid " + pid, 20) +
           "main thread:\n" + command_output("gdb -p " + pid + " -batch -nx -ex 'bt 30' 2>&1 | grep '^#'", 90) +
           "memory available: " + available + "\n";
}

std::filesystem::path program_path() {
    const char* dir = std::getenv("TULV_BINARY_DIR");
    return std::filesystem::path(dir ? dir : ".") / "tulv";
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

namespace {

// The private session: an unlocked keyring on the new bus (its files in
// $HOME), waited for so that the program's first look-up finds it, then the
// program in place of the shell. The bus says when the keyring takes its
// name: a count of polls, each starting a program, lasted far longer than
// its nominal ten seconds on a loaded machine, or ran out before a slow
// keyring was up. One that has not come within a minute leaves the program
// to report its store missing.
constexpr const char* kPrivateSession = R"(
printf %s tulv-test | gnome-keyring-daemon --foreground --unlock --components=secrets >"$HOME/keyring.out" 2>&1 &
gdbus wait --session --timeout 60 org.freedesktop.secrets 2>>"$HOME/keyring.out"
exec "$0" "$@"
)";

bool private_variable(const std::string& entry) {
    return entry.starts_with("HOME=") || entry.starts_with("XDG_") || entry.starts_with("DBUS_SESSION_BUS_ADDRESS=");
}

// The parent process id and command name of a process, from /proc.
std::optional<std::pair<pid_t, std::string>> parent_and_name(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size()) return std::nullopt;
    char state = 0;
    pid_t parent = 0;
    if (std::sscanf(line.c_str() + close + 2, "%c %d", &state, &parent) != 2) return std::nullopt;
    return std::pair{parent, line.substr(open + 1, close - open - 1)};
}

}  // namespace

Program::Program(const std::filesystem::path& home, const std::filesystem::path& program_dir,
                 std::vector<std::string> arguments)
    : m_home(home) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!private_variable(*e)) env.emplace_back(*e);
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
    env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    arguments.insert(arguments.begin(), (program_dir / "tulv").string());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    std::filesystem::create_directories(home / "runtime");
    ::chmod((home / "runtime").c_str(), 0700);
    env.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
    env.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
    arguments.insert(arguments.begin(), {"dbus-run-session", "--", "sh", "-c", kPrivateSession});
    // A group of its own: the keyring daemon ends with the session.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> argv, envp;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int spawned = posix_spawnp(&m_pid, argv[0], nullptr, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) throw std::runtime_error("cannot start the program");
}

Program::~Program() {
    if (m_pid > 0) stop(SIGKILL, std::chrono::seconds(5));
}

pid_t Program::pid() const {
    if (m_program > 0 || m_pid <= 0) return m_program;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto found = parent_and_name(name);
        if (found && found->first == m_pid && found->second == "tulv") return m_program = std::stoi(name);
    }
    return -1;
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
    if (!result) return result;
    // What the private session leaves (its bus, the keyring daemon).
    ::kill(-m_pid, SIGKILL);
    m_pid = -1;
    m_program = -1;
    return result;
}

int Program::stop(int signal, std::chrono::milliseconds limit) {
    if (m_pid <= 0) return -1;
    // The session's bus does not pass signals on: the program gets them.
    const pid_t program = pid();
    ::kill(program > 0 ? program : m_pid, signal);
    if (auto status = wait_exit(limit)) return *status;
    ::kill(-m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    m_program = -1;
    return -1;
}

}  // namespace tulv::testing
