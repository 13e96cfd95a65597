#include "base/async_lock.h"

#include <atomic>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tulv {

// A channel with room for one message per holder is the lock: sending takes
// a place (and waits while every place is taken), receiving gives one back. The
// concurrent channel may be used from several threads at once.
struct AsyncLock::Impl {
    Impl(Executor executor, std::size_t places) : slot(std::move(executor), places) {}
    asio::experimental::concurrent_channel<void(boost::system::error_code)> slot;
    std::atomic<int> holders{0};
};

AsyncLock::AsyncLock(Executor executor, std::size_t holders)
    : m_impl(std::make_unique<Impl>(std::move(executor), holders)) {}
AsyncLock::~AsyncLock() = default;

Task<AsyncLock::Held> AsyncLock::lock() {
    co_await m_impl->slot.async_send(boost::system::error_code{}, asio::use_awaitable);
    m_impl->holders.fetch_add(1);
    co_return Held(this);
}

bool AsyncLock::is_held() const { return m_impl->holders.load() > 0; }

int AsyncLock::holders() const { return m_impl->holders.load(); }

void AsyncLock::release() {
    m_impl->holders.fetch_sub(1);
    m_impl->slot.try_receive([](boost::system::error_code) {});
}

}  // namespace tulv
