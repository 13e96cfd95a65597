// A clock for the attention recorder and the now-playing tracker that moves
// only when the test sets `now`; the steady instant follows it second for
// second.
#pragma once

#include <chrono>
#include <cstdint>

#include "desktop/attention_loop.h"
#include "desktop/day_file.h"
#include "desktop/recorded_day.h"

namespace tulv::testing {

struct StepClock final : desktop::attention_loop::Clock {
    explicit StepClock(std::int64_t start) : now(start) {}
    std::int64_t unix_now() override { return now; }
    desktop::day_file::Instant instant() override { return desktop::day_file::Instant(std::chrono::seconds(now)); }

    std::int64_t now;
};

// Counts the moves of the recorded day to a new date.
struct CountedDays final : desktop::recorded_day::DayWatcher {
    void day_changed() override { ++changes; }

    int changes = 0;
};

}  // namespace tulv::testing
