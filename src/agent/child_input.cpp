#include "agent/child_input.h"

#include <chrono>

#include "os/child_process.h"

namespace tulv::agent {

void ChildInput::hand_over(std::string bytes) {
    m_queues.lock_ignoring_poison()->waiting.push_back(std::move(bytes));
    m_more.signal();
}

std::optional<bool> ChildInput::take_outcome() {
    auto queues = m_queues.lock_ignoring_poison();
    if (queues->outcomes.empty()) return std::nullopt;
    const bool ok = queues->outcomes.front();
    queues->outcomes.pop_front();
    return ok;
}

Task<std::string> ChildInput::next() {
    while (true) {
        {
            auto queues = m_queues.lock_ignoring_poison();
            if (!queues->waiting.empty()) {
                std::string bytes = std::move(queues->waiting.front());
                queues->waiting.pop_front();
                co_return bytes;
            }
        }
        // The wait ends on the permit or on the task's abort; the hour only
        // bounds it.
        co_await m_more.wait(std::chrono::hours(1));
    }
}

void ChildInput::ended(bool ok) {
    m_queues.lock_ignoring_poison()->outcomes.push_back(ok);
    m_written();
}

Task<void> write_child_input(std::shared_ptr<os::Child> child, std::shared_ptr<ChildInput> input) {
    while (true) {
        auto bytes = co_await input->next();
        auto written = co_await child->write_stdin(std::move(bytes));
        input->ended(written.has_value());
    }
}

}  // namespace tulv::agent
