// Whether the program's exit has begun: a read-only view of the one flag the
// application sets as the exit's very first step. Threads and tasks that end
// at their next wake-up ask it; asking never waits.
//
// Threads: any.
#pragma once

#include <atomic>

namespace tulv {

class Stopping {
public:
    explicit Stopping(const std::atomic<bool>& flag) : m_flag(&flag) {}

    bool operator()() const { return m_flag->load(); }

private:
    const std::atomic<bool>* m_flag;
};

}  // namespace tulv
