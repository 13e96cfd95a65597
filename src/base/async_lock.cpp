#include "base/async_lock.h"

#include <atomic>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tulv {

// A channel with room for one message is the lock: sending takes it (and
// waits while the one place is taken), receiving gives it back. The
// concurrent channel may be used from several threads at once.
struct AsyncLock::Impl {
    explicit Impl(Executor executor) : slot(std::move(executor), 1) {}
    asio::experimental::concurrent_channel<void(boost::system::error_code)> slot;
    std::atomic<int> holders{0};
};

AsyncLock::AsyncLock(Executor executor) : m_impl(std::make_unique<Impl>(std::move(executor))) {}
AsyncLock::~AsyncLock() = default;

Task<AsyncLock::Held> AsyncLock::lock() {
    co_await m_impl->slot.async_send(boost::system::error_code{}, asio::use_awaitable);
    m_impl->holders.fetch_add(1);
    co_return Held(this);
}

bool AsyncLock::is_held() const { return m_impl->holders.load() > 0; }

void AsyncLock::release() {
    m_impl->holders.fetch_sub(1);
    m_impl->slot.try_receive([](boost::system::error_code) {});
}

}  // namespace tulv
