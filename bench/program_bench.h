// What the benchmarks that run the real program on a desktop of their own
// share: the program and sources they use, and the median of a run's
// figures.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tulv::bench {

// The program beside this benchmark's folder, the catalogue from the
// sources; either can be set beforehand.
inline void use_this_build(const char* source_dir) {
    const auto build = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path();
    setenv("TULV_BINARY_DIR", build.c_str(), 0);
    setenv("TULV_SOURCE_DIR", source_dir, 0);
}

// The machine's load averages over 1, 5 and 15 minutes, as /proc/loadavg
// holds them: the figures beside a benchmark's on a shared machine.
inline std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " / " + five + " / " + fifteen;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace tulv::bench
