// A request to stop, shared between whoever may ask for it and the work that
// heeds it. Raised once, it stays raised. The work reads it at points of its
// own choosing (between pieces of a blocking job, before acting on an answer)
// or waits for it beside its other waits through `wake()` or `until_raised`.
//
// It is not how a task is aborted: `TaskHandle::abort` (base/runtime.h) has
// to end whatever Asio operation the task awaits at that moment, which takes
// Asio's cancellation signal emitted on the task's strand; a flag reaches
// only work that looks at it, and blocking work on pool threads has no await
// to end.
//
// Any thread may raise, read or listen.
#pragma once

#include <atomic>
#include <memory>

#include "base/async.h"
#include "base/wake.h"

namespace tulv {

class Cancellation {
public:
    Cancellation() = default;
    Cancellation(const Cancellation&) = delete;
    Cancellation& operator=(const Cancellation&) = delete;

    bool is_raised() const { return m_raised.load(); }
    // Raises it and wakes every listener; raising again changes nothing.
    void raise() {
        m_raised.store(true);
        m_wake.notify_all();
    }
    // Fires at the raise. A listener registers first, then reads
    // `is_raised`, then waits, so a raise in between is not lost.
    WakeAll& wake() { return m_wake; }

private:
    std::atomic<bool> m_raised{false};
    WakeAll m_wake;
};

// Ends once the cancellation is raised (at once when it already is).
Task<void> until_raised(std::shared_ptr<Cancellation> cancel);

}  // namespace tulv
