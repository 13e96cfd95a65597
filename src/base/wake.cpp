#include "base/wake.h"

#include <boost/asio.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include "shell/shell.h"

namespace tulv {
namespace {

using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
constexpr auto use_nothrow = asio::as_tuple(asio::use_awaitable);

}  // namespace

struct WakeAll::Ticket::Impl {
    explicit Impl(Executor executor) : channel(std::move(executor), 1) {}
    Channel channel;
    std::atomic<bool> expired{false};
};

WakeAll::Ticket::Ticket(Executor executor) : m_impl(std::make_shared<Impl>(std::move(executor))) {}

WakeAll::Ticket::~Ticket() = default;

// A full channel already holds a firing; one is enough.
void WakeAll::Ticket::fire() { (void)m_impl->channel.try_send(boost::system::error_code()); }

Task<WaitEnd> WakeAll::Ticket::wait(std::optional<std::chrono::steady_clock::duration> limit) {
    // A firing already queued wins over a deadline that has passed as well.
    if (!limit || m_impl->channel.ready()) {
        auto [ec] = co_await m_impl->channel.async_receive(use_nothrow);
        (void)ec;
        co_return WaitEnd::woken;
    }
    // The deadline is one more firing, marked as such; the timer's handler
    // holds the state, so a ticket dropped before it runs is no harm.
    auto impl = m_impl;
    impl->expired.store(false);
    auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor, *limit);
    timer->async_wait([impl, timer](boost::system::error_code ec) {
        if (ec) return;
        impl->expired.store(true);
        (void)impl->channel.try_send(boost::system::error_code());
    });
    auto [ec] = co_await impl->channel.async_receive(use_nothrow);
    (void)ec;
    timer->cancel();
    co_return impl->expired.load() ? WaitEnd::timed_out : WaitEnd::woken;
}

std::shared_ptr<WakeAll::Ticket> WakeAll::listen(Executor executor) {
    auto ticket = std::make_shared<Ticket>(std::move(executor));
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

Task<bool> run_on_main(shell::Shell& shell, std::function<void()> work, std::chrono::milliseconds limit) {
    auto done = std::make_shared<WakeAll::Ticket>(co_await asio::this_coro::executor);
    shell.post_to_main([done, work = std::move(work)] {
        work();
        done->fire();
    });
    const WaitEnd end = co_await done->wait(limit);
    co_return end == WaitEnd::woken;
}

}  // namespace tulv
