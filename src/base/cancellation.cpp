#include "base/cancellation.h"

#include <boost/asio/this_coro.hpp>

namespace tulv {

Task<void> until_raised(std::shared_ptr<Cancellation> cancel) {
    auto ticket = cancel->wake().listen(co_await asio::this_coro::executor);
    while (!cancel->is_raised()) co_await ticket->wait(std::nullopt);
}

}  // namespace tulv
