#include "diagnostics/usage.h"

#include <charconv>
#include <limits>
#include <system_error>
#include <unistd.h>

#include "base/read_file.h"

namespace tulv::diagnostics::usage {
namespace {

template <class T>
bool parse_number(std::string_view text, T& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc{} && end == text.data() + text.size();
}

// The blank-separated fields of `text`.
std::vector<std::string_view> fields(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto start = text.find_first_not_of(" \n", pos);
        if (start == std::string_view::npos) break;
        const auto end = std::min(text.find_first_of(" \n", start), text.size());
        out.push_back(text.substr(start, end - start));
        pos = end;
    }
    return out;
}

std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

std::optional<ProcStat> parse_stat(std::string_view line) {
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    ProcStat stat;
    if (!parse_number(line.substr(0, open == 0 ? 0 : open - 1), stat.pid)) return std::nullopt;
    // After the name: state (field 3), ppid (4), ..., utime (14), stime (15),
    // ..., rss (24).
    const auto rest = fields(line.substr(close + 1));
    if (rest.size() < 22) return std::nullopt;
    std::uint64_t utime = 0;
    std::uint64_t stime = 0;
    if (!parse_number(rest[1], stat.ppid) || !parse_number(rest[11], utime) || !parse_number(rest[12], stime))
        return std::nullopt;
    std::int64_t rss = 0;
    if (!parse_number(rest[21], rss)) return std::nullopt;
    stat.cpu_ticks = saturating_sum(utime, stime);
    stat.rss_pages = rss > 0 ? static_cast<std::uint64_t>(rss) : 0;
    return stat;
}

std::vector<ProcStat> read_processes(const std::filesystem::path& proc_root) {
    std::vector<ProcStat> out;
    std::error_code error;
    std::filesystem::directory_iterator it(proc_root, error);
    if (error) return out;
    for (const auto& entry : it) {
        const auto name = entry.path().filename().string();
        int pid = 0;
        if (!parse_number(std::string_view(name), pid)) continue;
        // A stat line is well under a page; a process gone meanwhile is skipped.
        const auto text = read_file(entry.path() / "stat", 4096);
        if (!text) continue;
        if (auto stat = parse_stat(*text); stat && stat->pid == pid) out.push_back(*stat);
    }
    return out;
}

std::vector<ProcStat> process_tree(const std::vector<ProcStat>& all, int root) {
    std::multimap<int, const ProcStat*> children;
    const ProcStat* top = nullptr;
    for (const auto& stat : all) {
        if (stat.pid == root) top = &stat;
        else children.emplace(stat.ppid, &stat);
    }
    std::vector<ProcStat> tree;
    if (!top) return tree;
    tree.push_back(*top);
    // Breadth first; a pid is listed once, so a cycle cannot loop.
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const auto [first, last] = children.equal_range(tree[i].pid);
        for (auto it = first; it != last; ++it) tree.push_back(*it->second);
    }
    return tree;
}

Reading usage_since(const std::vector<ProcStat>& tree, const Ticks& previous, std::chrono::duration<double> elapsed,
                    long ticks_per_second, long page_size) {
    Reading reading;
    std::uint64_t rss_bytes = 0;
    std::uint64_t ticks = 0;
    for (const auto& stat : tree) {
        const auto pages = stat.rss_pages;
        const auto page = static_cast<std::uint64_t>(page_size);
        rss_bytes = saturating_sum(rss_bytes, pages > std::numeric_limits<std::uint64_t>::max() / page
                                                  ? std::numeric_limits<std::uint64_t>::max()
                                                  : pages * page);
        const auto before = previous.find(stat.pid);
        const bool counted_before = before != previous.end() && before->second <= stat.cpu_ticks;
        ticks = saturating_sum(ticks, counted_before ? stat.cpu_ticks - before->second : stat.cpu_ticks);
        reading.ticks.emplace(stat.pid, stat.cpu_ticks);
    }
    reading.usage.rss_mb = rss_bytes >> 20;
    if (elapsed.count() > 0.0 && ticks_per_second > 0)
        reading.usage.cpu_pct =
            static_cast<double>(ticks) / static_cast<double>(ticks_per_second) / elapsed.count() * 100.0;
    return reading;
}

Meter::Meter(std::filesystem::path proc_root, int root, long ticks_per_second, long page_size)
    : m_proc_root(std::move(proc_root)), m_root(root), m_ticks_per_second(ticks_per_second), m_page_size(page_size) {}

perf::Usage Meter::sample(perf::Clock::time_point now) {
    const auto tree = process_tree(read_processes(m_proc_root), m_root);
    const std::chrono::duration<double> elapsed = m_last ? now - *m_last : perf::Clock::duration::zero();
    auto reading = usage_since(tree, m_ticks, elapsed, m_ticks_per_second, m_page_size);
    m_ticks = std::move(reading.ticks);
    m_last = now;
    return reading.usage;
}

Meter own_meter() {
    return Meter("/proc", static_cast<int>(::getpid()), ::sysconf(_SC_CLK_TCK), ::sysconf(_SC_PAGESIZE));
}

}  // namespace tulv::diagnostics::usage
