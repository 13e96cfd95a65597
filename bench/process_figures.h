// One process's CPU from /proc, for the benchmarks that run the real
// program: its user and system time, the WebKit web processes it started,
// and its CPU over a span, whole and by thread.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "thread_figures.h"

namespace tulv::bench {

// Fields of /proc/<pid>/stat after the command name (field 3 is the first).
inline std::vector<std::string> stat_fields(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    std::vector<std::string> out;
    const auto close = line.rfind(')');
    if (close == std::string::npos) return out;
    std::istringstream rest(line.substr(close + 2));
    for (std::string f; rest >> f;) out.push_back(f);
    return out;
}

// User and system time of a process, in clock ticks.
inline long long cpu_ticks(pid_t pid) {
    const auto f = stat_fields(pid);
    return f.size() > 12 ? std::stoll(f[11]) + std::stoll(f[12]) : 0;
}

// The WebKit web processes whose parent is `parent`.
inline std::vector<pid_t> web_processes(pid_t parent) {
    std::vector<pid_t> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string comm;
        std::getline(std::ifstream(entry.path() / "comm"), comm);
        const auto f = stat_fields(std::stoi(name));
        // The kernel keeps 15 characters of the name.
        if (comm == "WebKitWebProces" && f.size() > 1 && std::stoi(f[1]) == parent) out.push_back(std::stoi(name));
    }
    return out;
}

// One process's CPU over a span, whole and by thread.
struct Span {
    explicit Span(pid_t p) : pid(p), ticks(cpu_ticks(p)), threads(thread_ticks(p)) {}
    double percent(double seconds) const {
        return 100.0 * static_cast<double>(cpu_ticks(pid) - ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
    }
    void print(const char* name, double seconds) const { print_threads(name, threads, thread_ticks(pid), seconds); }
    pid_t pid;
    long long ticks;
    decltype(thread_ticks(0)) threads;
};

}  // namespace tulv::bench
