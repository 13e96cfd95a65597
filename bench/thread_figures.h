// Where a process's CPU goes, thread by thread (`/proc/<pid>/task`), for the
// benchmarks that hold WebKit's processes: a sample of every thread's time,
// and the difference of two samples printed as percent of a core.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tulv::bench {

// Each thread's user and system time, in clock ticks, summed by the
// thread's name (the kernel keeps 15 characters of it).
inline std::map<std::string, long long> thread_ticks(pid_t pid) {
    std::map<std::string, long long> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::string name;
        std::getline(std::ifstream(entry.path() / "comm"), name);
        std::ifstream in(entry.path() / "stat");
        std::string line;
        std::getline(in, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::vector<std::string> f;
        for (std::string field; rest >> field;) f.push_back(field);
        if (f.size() > 12) out[name] += std::stoll(f[11]) + std::stoll(f[12]);
    }
    return out;
}

// Prints where a process's CPU went between two thread samples, the
// largest first, as percent of a core over `span` seconds.
inline void print_threads(const char* label, const std::map<std::string, long long>& before,
                          const std::map<std::string, long long>& after, double span) {
    std::vector<std::pair<double, std::string>> rows;
    for (const auto& [name, ticks] : after) {
        const auto was = before.find(name);
        const double used = static_cast<double>(ticks - (was == before.end() ? 0 : was->second));
        if (used > 0) rows.emplace_back(100.0 * used / static_cast<double>(sysconf(_SC_CLK_TCK)) / span, name);
    }
    std::sort(rows.rbegin(), rows.rend());
    std::printf("  %s, by thread:", label);
    for (const auto& [percent, name] : rows) std::printf(" %s %.1f,", name.c_str(), percent);
    std::printf("\n");
}

}  // namespace tulv::bench
