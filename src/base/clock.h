// The time a wait reads and the pause it takes: the steady clock and a timer
// of the awaiting task's executor in the program; a clock of their own in
// tests, which then move time instead of waiting for it.
//
// Any thread may read; a pause runs in the awaiting task and ends with it
// when the task is aborted.
#pragma once

#include <chrono>

#include "base/async.h"
#include "base/runtime.h"

namespace tulv {

class WaitClock {
public:
    virtual ~WaitClock() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
    // Completes once `now()` has reached `at`.
    virtual Task<void> sleep_until(std::chrono::steady_clock::time_point at) = 0;
};

// The steady clock and the runtime's timer.
class SteadyWaitClock final : public WaitClock {
public:
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    Task<void> sleep_until(std::chrono::steady_clock::time_point at) override { return tulv::sleep_until(at); }
};

// The one real clock of the process; it holds nothing and lives as long.
inline WaitClock& steady_wait_clock() {
    static SteadyWaitClock clock;
    return clock;
}

}  // namespace tulv
