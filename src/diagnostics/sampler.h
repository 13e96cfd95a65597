// The `perf-sampler` thread: every 30 s it measures what the program and its
// processes cost and adds it to the current performance window; a window at
// least 300 s old is closed and its summary written. At the stop it closes a
// window of at least 30 s with a last summary and drops a younger one.
//
// It wakes once a second to look at the stop, so the exit never waits longer
// for it; the measurements and the summary happen outside the figures' lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "base/result.h"
#include "diagnostics/perf.h"

namespace tulv::diagnostics::sampler {

inline constexpr int kTicksPerRound = 30;
inline constexpr std::uint64_t kWindowSeconds = 300;
inline constexpr std::uint64_t kShortestLastWindow = 30;

// What the loop uses; tests give their own clock and measurements.
class Hooks {
public:
    virtual ~Hooks() = default;
    virtual perf::Clock::time_point now() = 0;
    virtual perf::Usage measure() = 0;
    // Writes `perf.summary` for a closed window of `window_sec` seconds.
    virtual void summary(const perf::Figures& closed, std::uint64_t window_sec) = 0;
};

// The thread's body: returns after the stop. `tick` sleeps about a second
// and answers false once the stop came.
void run(Guarded<perf::Figures>& figures, Hooks& hooks, const std::function<bool()>& tick);

// The running thread and its stop.
class Sampler {
public:
    Sampler() = default;
    ~Sampler();
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;

    // Starts the thread named `perf-sampler` with `hooks`, which the thread
    // owns, ticking on this object's one-second sleep; the system's text
    // when it cannot.
    Result<> start(Guarded<perf::Figures>& figures, std::unique_ptr<Hooks> hooks);
    // Wakes the thread and waits until it wrote its last summary and ended.
    // Idempotent.
    void stop_and_join();

private:
    bool sleep_second();

    std::mutex m_mutex;
    std::condition_variable m_stop;
    bool m_stopped = false;
    std::thread m_thread;
};

}  // namespace tulv::diagnostics::sampler

namespace tulv::diagnostics {
struct Context;

// Starts `sampler` on this process's tree in /proc, writing its summaries
// through the context's log with the display facts of the moment. Without a
// thread the program runs unsampled and says nothing.
void start_perf_sampler(Context& ctx, sampler::Sampler& sampler);

}  // namespace tulv::diagnostics
