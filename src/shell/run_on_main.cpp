#include "shell/loop.h"

#include <boost/asio.hpp>

#include "base/wake.h"

namespace tulv::shell {

Task<bool> run_on_main(Loop& shell, std::function<void()> work, std::chrono::milliseconds limit) {
    auto done = std::make_shared<WakeAll::Ticket>(co_await asio::this_coro::executor);
    shell.post_to_main([done, work = std::move(work)] {
        work();
        done->fire();
    });
    const WaitEnd end = co_await done->wait(limit);
    co_return end == WaitEnd::woken;
}

}  // namespace tulv::shell
