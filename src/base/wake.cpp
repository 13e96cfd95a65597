#include "base/wake.h"

#include <boost/asio.hpp>
#include <cstdint>
#include <utility>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include "base/use_nothrow.h"

namespace tulv {
namespace {

// Carries no news, only "look again": what happened is in the ticket's state.
using Kick = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

}  // namespace

// The firing and the deadlines live under a lock, not in the channel: a
// deadline that passes just as its wait ends must not count for the next
// wait, and two firings before a wait are one.
struct WakeAll::Ticket::Impl {
    Impl(Executor executor, std::shared_ptr<std::atomic<std::uint64_t>> waits_begun)
        : waits_begun(std::move(waits_begun)), kick(std::move(executor), 1) {}
    const std::shared_ptr<std::atomic<std::uint64_t>> waits_begun;
    std::mutex mutex;
    bool fired = false;
    std::uint64_t waits = 0;         // serial of the latest wait
    std::uint64_t expired_wait = 0;  // serial of the latest wait whose limit passed
    // A full channel already holds a kick; one is enough.
    Kick kick;

    void wake() { (void)kick.try_send(boost::system::error_code()); }
};

WakeAll::Ticket::Ticket(Executor executor, std::shared_ptr<std::atomic<std::uint64_t>> waits_begun)
    : m_impl(std::make_shared<Impl>(std::move(executor), std::move(waits_begun))) {}

WakeAll::Ticket::~Ticket() = default;

void WakeAll::Ticket::fire() {
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->fired = true;
    }
    m_impl->wake();
}

Task<WaitEnd> WakeAll::Ticket::wait(std::optional<std::chrono::steady_clock::duration> limit) {
    auto impl = m_impl;
    std::uint64_t serial = 0;
    {
        std::lock_guard lock(impl->mutex);
        serial = ++impl->waits;
    }
    if (impl->waits_begun) ++*impl->waits_begun;
    // The timer's handler holds the state, so a ticket dropped before it
    // runs is no harm.
    std::shared_ptr<asio::steady_timer> timer;
    if (limit) {
        timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor, *limit);
        timer->async_wait([impl, timer, serial](boost::system::error_code ec) {
            if (ec) return;
            {
                std::lock_guard lock(impl->mutex);
                impl->expired_wait = serial;
            }
            impl->wake();
        });
    }
    for (;;) {
        {
            std::lock_guard lock(impl->mutex);
            if (impl->fired) {
                impl->fired = false;
                if (timer) timer->cancel();
                co_return WaitEnd::woken;
            }
            if (impl->expired_wait == serial) co_return WaitEnd::timed_out;
        }
        // A kick left over from an earlier wait only makes this one look again.
        auto [ec] = co_await impl->kick.async_receive(use_nothrow);
        if (ec) {
            // The task was aborted: that is its end, not a firing.
            if (timer) timer->cancel();
            throw boost::system::system_error(asio::error::operation_aborted);
        }
    }
}

std::shared_ptr<WakeAll::Ticket> WakeAll::listen(Executor executor) {
    auto ticket = std::make_shared<Ticket>(std::move(executor), m_waits_begun);
    std::lock_guard lock(m_mutex);
    std::erase_if(m_waiters, [](const std::weak_ptr<Ticket>& w) { return w.expired(); });
    m_waiters.push_back(ticket);
    return ticket;
}

void WakeAll::notify_all() {
    std::vector<std::shared_ptr<Ticket>> live;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& waiter : m_waiters)
            if (auto ticket = waiter.lock()) live.push_back(std::move(ticket));
    }
    // Fired outside the lock: a ticket's channel may resume its waiter inline.
    for (const auto& ticket : live) ticket->fire();
}

void SinglePermit::signal() {
    {
        std::lock_guard lock(m_mutex);
        m_permit = true;
    }
    m_wake.notify_all();
}

Task<WaitEnd> SinglePermit::wait(std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Registered before the permit is looked at: a signal in between is kept.
    auto ticket = m_wake.listen(co_await asio::this_coro::executor);
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (std::exchange(m_permit, false)) co_return WaitEnd::woken;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) co_return WaitEnd::timed_out;
        // Every waiter wakes; the one that takes the permit ends, the others
        // look again and wait on.
        co_await ticket->wait(left);
    }
}

}  // namespace tulv
