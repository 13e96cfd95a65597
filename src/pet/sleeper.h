// The sleeps of the pet window's named threads: a wait on a condition
// variable that the exit wakes at once, so a thread sleeping for a second
// ends in microseconds. Also the wait of a call carried to the main thread.
// The threads share one sleeper, so a sleep waits on a condition of its own
// that only the exit signals: the answer to another thread's call must not
// wake a sleeping thread for nothing (the hit-test thread sleeps between
// polls many times a second).
//
// Any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string_view>

namespace tulv::pet {

// What a call that the stop cut short answers.
inline constexpr std::string_view kStopping = "程序正在退出。";

class Sleeper {
public:
    // False when the stop came (at once or during the sleep).
    bool sleep_for(std::chrono::steady_clock::duration span);
    // Waits until `done()` holds (true) or the stop came (false). Whoever
    // makes `done()` true calls `notify`.
    bool wait_until(const std::function<bool()>& done);
    void notify();
    void stop();
    bool stopped() const;

private:
    // Stays a raw mutex: both condition variables wait on it.
    mutable std::mutex m_mutex;
    std::condition_variable m_stop;
    std::condition_variable m_changed;
    bool m_stopped = false;
};

}  // namespace tulv::pet
