// Whether the program's exit has begun. The application owns the one
// `StopFlag`, made with it and raised as the exit's very first step, never
// lowered; everything else holds a `Stopping`, a read-only view of it.
// Threads and tasks that end at their next wake-up ask it; asking never waits.
//
// Threads: any.
#pragma once

#include <atomic>

namespace tulv {

class StopFlag {
public:
    StopFlag() = default;
    StopFlag(const StopFlag&) = delete;
    StopFlag& operator=(const StopFlag&) = delete;

    void raise() { m_raised.store(true); }
    bool raised() const { return m_raised.load(); }

private:
    std::atomic<bool> m_raised{false};
};

class Stopping {
public:
    explicit Stopping(const StopFlag& flag) : m_flag(&flag) {}

    bool operator()() const { return m_flag->raised(); }

private:
    const StopFlag* m_flag;
};

}  // namespace tulv
