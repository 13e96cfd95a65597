// What the program and every process it started cost: resident memory and
// processor time, read from /proc. The web views run in processes of their
// own (WebKit's web and network processes), which belong to the program's
// cost as much as its own threads do, so the whole tree of descendants is
// summed, not only the direct children.
//
// The CPU figure is a difference between two readings: per cent of one core
// over the time between them. The first reading only primes it.
//
// Reads files: never on the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "diagnostics/perf.h"

namespace tulv::diagnostics::usage {

// One line of /proc/<pid>/stat, the fields used.
struct ProcStat {
    int pid = 0;
    int ppid = 0;
    // User plus system time, in clock ticks.
    std::uint64_t cpu_ticks = 0;
    // Resident pages.
    std::uint64_t rss_pages = 0;
};

// Nothing when the line is not a stat line (the command name may hold
// blanks and parentheses: the fields start after its last ')').
std::optional<ProcStat> parse_stat(std::string_view line);

// Every process of `proc_root` whose stat file can be read; the ones that end
// while the folder is read are skipped.
std::vector<ProcStat> read_processes(const std::filesystem::path& proc_root);

// `root` and its descendants among `all` (`root` only when it is listed).
std::vector<ProcStat> process_tree(const std::vector<ProcStat>& all, int root);

// The processor time of each process at one reading, by pid.
using Ticks = std::map<int, std::uint64_t>;

struct Reading {
    perf::Usage usage;
    Ticks ticks;
};

// The usage of `tree` since `previous` (taken `elapsed` before): the resident
// bytes summed and shifted down to whole MiB, and the processor time as per
// cent of one core, not capped. A process not in `previous` started since
// and counts all of its time; a counter that went back (a reused pid) counts
// as new.
Reading usage_since(const std::vector<ProcStat>& tree, const Ticks& previous, std::chrono::duration<double> elapsed,
                    long ticks_per_second, long page_size);

// The readings of one process tree over time.
class Meter {
public:
    Meter(std::filesystem::path proc_root, int root, long ticks_per_second, long page_size);
    // The usage since the last call (the first call measures from nothing).
    perf::Usage sample(perf::Clock::time_point now);

private:
    std::filesystem::path m_proc_root;
    int m_root;
    long m_ticks_per_second;
    long m_page_size;
    Ticks m_ticks;
    std::optional<perf::Clock::time_point> m_last;
};

// A meter of this process on /proc with the system's tick rate and page size.
Meter own_meter();

}  // namespace tulv::diagnostics::usage
