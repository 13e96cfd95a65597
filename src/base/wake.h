// Wake-ups between tasks and threads.
//
// `WakeAll`: a notifier that wakes every task waiting on it at the moment it
// fires and keeps nothing for later. A waiter registers its interest first
// (`listen`), then checks the condition it waits for, then awaits the ticket:
// a firing between the registration and the wait is not lost, and a firing
// with nobody registered is.
//
// `SinglePermit`: a signal wakes one waiter, or, with nobody waiting, lets
// the next wait return at once; several signals without a waiter leave one
// permit.
//
// A wait whose task is aborted ends by that abort: the cancellation goes on
// to the caller (as Asio's "operation aborted"), never as a firing.
//
// Any thread may fire; a ticket is awaited by one task at a time.
//
// Each notifier counts the waits its tickets have begun: a test reads the
// count to know that a task has reached its wait, instead of sleeping and
// hoping it has.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/async.h"

namespace tulv {

enum class WaitEnd { woken, timed_out };

class WakeAll {
public:
    class Ticket;

    WakeAll() = default;
    WakeAll(const WakeAll&) = delete;
    WakeAll& operator=(const WakeAll&) = delete;

    // Registers a waiter on the given executor; it stays registered until
    // the ticket is dropped.
    std::shared_ptr<Ticket> listen(Executor executor);
    // Wakes every registered waiter once.
    void notify_all();
    // How many waits the tickets of this notifier have begun; it only grows.
    std::uint64_t waits_begun() const { return m_waits_begun->load(); }

private:
    std::mutex m_mutex;
    std::vector<std::weak_ptr<Ticket>> m_waiters;
    // Shared with the tickets, which may outlive the notifier.
    std::shared_ptr<std::atomic<std::uint64_t>> m_waits_begun = std::make_shared<std::atomic<std::uint64_t>>(0);
};

class WakeAll::Ticket {
public:
    // `waits_begun`, when given, counts each wait this ticket begins.
    explicit Ticket(Executor executor, std::shared_ptr<std::atomic<std::uint64_t>> waits_begun = nullptr);
    ~Ticket();
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

    // Until a firing since the registration (or since the last wait that
    // ended woken), or until the limit passes; no limit waits for the firing.
    // A firing that is already there wins over a limit that has passed too.
    Task<WaitEnd> wait(std::optional<std::chrono::steady_clock::duration> limit);
    void fire();

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

class SinglePermit {
public:
    SinglePermit() = default;
    SinglePermit(const SinglePermit&) = delete;
    SinglePermit& operator=(const SinglePermit&) = delete;

    void signal();
    // Until a permit is there (the wait takes it: woken) or the limit passes.
    Task<WaitEnd> wait(std::chrono::steady_clock::duration limit);
    // How many times a wait found no permit and began waiting for a signal.
    std::uint64_t waits_begun() const { return m_wake.waits_begun(); }

private:
    std::mutex m_mutex;
    bool m_permit = false;
    WakeAll m_wake;
};

}  // namespace tulv
