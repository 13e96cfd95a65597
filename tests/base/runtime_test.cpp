#include "base/runtime.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <future>
#include <nlohmann/json.hpp>

#include "log/logger.h"
#include "support/test_helpers.h"

namespace tulv {
namespace {

using namespace std::chrono_literals;

template <class Pred>
bool eventually(Pred pred) {
    for (int i = 0; i < 3000 && !pred(); ++i) std::this_thread::sleep_for(10ms);
    return pred();
}

TEST(Runtime, AbortEndsATaskAtItsNextAwait) {
    Runtime runtime;
    std::atomic<bool> reached_end{false};
    auto waiting = [&]() -> Task<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
        co_await timer.async_wait(asio::use_awaitable);
        reached_end = true;
    };
    TaskHandle handle = spawn(runtime.executor(), waiting(), "waiting");
    EXPECT_FALSE(handle.is_finished());
    handle.abort();
    EXPECT_TRUE(eventually([&] { return handle.is_finished(); }));
    EXPECT_FALSE(reached_end);
}

TEST(Runtime, AnEscapingExceptionIsLoggedNotLost) {
    tulv::testing::TempDir dir;
    log::set_process_logger(log::Logger(dir.path(), "s"));
    Runtime runtime;
    auto failing = []() -> Task<void> {
        throw std::runtime_error("boom");
        co_return;
    };
    TaskHandle handle = spawn(runtime.executor(), failing(), "failing_task");
    ASSERT_TRUE(eventually([&] { return handle.is_finished(); }));
    log::flush_log();
    const auto lines = tulv::testing::read_lines(dir / "app.jsonl");
    ASSERT_EQ(lines.size(), 1u);
    const auto line = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(line["event"], "task_failed");
    EXPECT_EQ(line["data"]["task"], "failing_task");
}

TEST(Runtime, BlockingWorkRunsOffTheWorkersAndReturnsItsValue) {
    Runtime runtime;
    std::promise<std::pair<int, bool>> done;
    auto task = [&]() -> Task<void> {
        const auto caller = std::this_thread::get_id();
        auto work = [caller] { return std::this_thread::get_id() != caller ? 42 : -1; };
        const int value = co_await blocking(runtime.blocking_executor(), work);
        done.set_value({value, true});
    };
    spawn(runtime.executor(), task(), "blocking");
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(future.get().first, 42);
}

}  // namespace
}  // namespace tulv
