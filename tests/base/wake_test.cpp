#include "base/wake.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include "support/fake_http.h"

namespace tulv {
namespace {

using namespace std::chrono_literals;

Task<WaitEnd> fire_then_wait(WakeAll& wake, std::optional<std::chrono::steady_clock::duration> limit) {
    auto ticket = wake.listen(co_await asio::this_coro::executor);
    // Fired between the registration and the wait: not lost.
    wake.notify_all();
    auto end = co_await ticket->wait(limit);
    co_return end;
}

Task<WaitEnd> wait_unfired(WakeAll& wake, std::chrono::steady_clock::duration limit) {
    auto ticket = wake.listen(co_await asio::this_coro::executor);
    auto end = co_await ticket->wait(limit);
    co_return end;
}

TEST(WakeAll, AFiringAfterTheRegistrationWakesAndAFiringBeforeItIsLost) {
    WakeAll wake;
    EXPECT_EQ(testing::run_task(fire_then_wait(wake, std::nullopt)), WaitEnd::woken);
    EXPECT_EQ(testing::run_task(fire_then_wait(wake, 1h)), WaitEnd::woken);
    wake.notify_all();  // nobody registered: kept for nobody
    EXPECT_EQ(testing::run_task(wait_unfired(wake, 1ms)), WaitEnd::timed_out);
}

}  // namespace
}  // namespace tulv
