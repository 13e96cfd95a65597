#include "support/poll.h"

#include <thread>

namespace tulv::testing {

void sleep_a_little() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit,
                const std::function<void()>& step) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        step();
    }
}

}  // namespace tulv::testing
