// The processes a program started (its descendants, found through /proc),
// with what each holds in memory: for checks that a closed window's web
// process ended, and for the memory figures of the benchmarks.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tulv::testing {

struct ProcessFigure {
    pid_t pid = 0;
    std::string name;  // the kernel's `comm`, cut at 15 characters
    long long pss_kb = 0;
    long long anonymous_kb = 0;  // memory the process made itself
    long long swapped_kb = 0;    // of that, what is out in swap (not in anonymous_kb)
    long long cpu_ticks = 0;     // user and system time so far, in clock ticks
    long long start_ticks = 0;   // when it started, in clock ticks since boot
};

// `root` and every process below it, `root` first; a process that ends
// meanwhile is left out.
std::vector<ProcessFigure> process_family(pid_t root);

// The WebKit web processes among them, and how many there are.
std::vector<pid_t> web_processes(pid_t root);
std::size_t web_process_count(pid_t root);

}  // namespace tulv::testing
