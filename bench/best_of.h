// The best wall time of a few runs of a step, for benchmarks that set the
// program beside another tool on the same file: the fastest run is the one
// least disturbed by the rest of the machine.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>

namespace tulv::bench {

// Seconds of the fastest of `rounds` runs; a failing run ends the benchmark
// with its name on the error stream.
inline double best_seconds_of(std::string_view bench, const std::function<bool()>& run, int rounds = 3) {
    using Clock = std::chrono::steady_clock;
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        if (!run()) {
            std::fprintf(stderr, "%.*s: a run failed\n", static_cast<int>(bench.size()), bench.data());
            std::exit(1);
        }
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

}  // namespace tulv::bench
