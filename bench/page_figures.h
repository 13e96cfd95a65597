// What the benchmarks of pages in a real web view share: wall-clock
// milliseconds comparable with the page's `Date.now()`, the median of a run's
// samples, and a script's answer that reports its failure and goes on.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "support/view_host.h"

namespace tulv::testing::bench {

inline double wall_ms(std::chrono::system_clock::time_point at = std::chrono::system_clock::now()) {
    return double(std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count()) / 1000.0;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::ranges::sort(v);
    return v[v.size() / 2];
}

// The script's answer in the window `label`; null, said on stderr, when it fails.
inline nlohmann::json eval_page(ViewHost& host, std::string_view label, const std::string& body) {
    auto r = host.eval(std::string(label), body);
    if (!r) {
        std::fprintf(stderr, "script failed: %s\n", r.error().c_str());
        return nlohmann::json();
    }
    return *r;
}

}  // namespace tulv::testing::bench
