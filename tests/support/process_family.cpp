#include "support/process_family.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

namespace tulv::testing {
namespace {

namespace fs = std::filesystem;

struct Entry {
    pid_t pid = 0;
    pid_t parent = 0;
    std::string name;
    long long cpu_ticks = 0;
    long long start_ticks = 0;
};

std::optional<Entry> read_stat(const fs::path& dir) {
    std::ifstream stat(dir / "stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 > line.size()) return std::nullopt;
    Entry entry;
    entry.name = line.substr(open + 1, close - open - 1);
    // Fields from the state on (the third); utime and stime are the 14th and
    // 15th, the start time the 22nd.
    std::istringstream rest(line.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) fields.push_back(field);
    if (fields.size() < 20) return std::nullopt;
    entry.parent = std::stoi(fields[1]);
    entry.cpu_ticks = std::stoll(fields[11]) + std::stoll(fields[12]);
    entry.start_ticks = std::stoll(fields[19]);
    const auto pid_text = dir.filename().string();
    std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), entry.pid);
    return entry;
}

// "Pss:", "Anonymous:" and "Swap:" of smaps_rollup, in kB (its first line names the
// rolled-up range).
void read_memory(ProcessFigure& figure) {
    std::ifstream rollup("/proc/" + std::to_string(figure.pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
        std::istringstream fields(line);
        std::string key;
        long long value = 0;
        if (!(fields >> key >> value)) continue;
        if (key == "Pss:") figure.pss_kb = value;
        if (key == "Anonymous:") figure.anonymous_kb = value;
        if (key == "Swap:") figure.swapped_kb = value;
    }
}

}  // namespace

std::vector<ProcessFigure> process_family(pid_t root) {
    std::multimap<pid_t, Entry> children;
    std::optional<Entry> top;
    std::error_code error;
    for (const auto& dir : fs::directory_iterator("/proc", error)) {
        const auto name = dir.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        auto entry = read_stat(dir.path());
        if (!entry) continue;
        if (entry->pid == root) top = *entry;
        children.emplace(entry->parent, std::move(*entry));
    }
    std::vector<ProcessFigure> out;
    if (!top) return out;
    std::vector<Entry> queue{*top};
    while (!queue.empty()) {
        const Entry entry = queue.front();
        queue.erase(queue.begin());
        ProcessFigure figure{entry.pid, entry.name};
        figure.cpu_ticks = entry.cpu_ticks;
        figure.start_ticks = entry.start_ticks;
        read_memory(figure);
        out.push_back(std::move(figure));
        const auto [first, last] = children.equal_range(entry.pid);
        for (auto it = first; it != last; ++it) queue.push_back(it->second);
    }
    return out;
}

std::vector<pid_t> web_processes(pid_t root) {
    std::vector<pid_t> out;
    for (const auto& p : process_family(root))
        if (p.name.starts_with("WebKitWebProces")) out.push_back(p.pid);
    return out;
}

std::size_t web_process_count(pid_t root) { return web_processes(root).size(); }

}  // namespace tulv::testing
