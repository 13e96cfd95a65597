#include "base/cancellation.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <future>

#include "base/runtime.h"
#include "support/poll.h"

namespace tulv {
namespace {

using namespace std::chrono_literals;

// A raise before the wait ends it at once; one that comes while the task
// waits wakes it; raising twice is one raise.
TEST(Cancellation, TheWaitEndsAtTheRaiseWhetherItCameBeforeOrDuring) {
    Runtime runtime;
    for (const bool raised_first : {true, false}) {
        SCOPED_TRACE(raised_first ? "raised before the wait" : "raised during the wait");
        auto cancel = std::make_shared<Cancellation>();
        if (raised_first) cancel->raise();
        std::promise<void> ended;
        auto waiter = [&]() -> Task<void> {
            co_await until_raised(cancel);
            ended.set_value();
        };
        spawn(runtime.executor(), waiter(), "waiter");
        if (!raised_first) {
            ASSERT_TRUE(testing::wait_until([&] { return cancel->wake().waits_begun() == 1; }, 10s));
            cancel->raise();
            cancel->raise();
        }
        EXPECT_EQ(ended.get_future().wait_for(10s), std::future_status::ready);
        EXPECT_TRUE(cancel->is_raised());
    }
}

}  // namespace
}  // namespace tulv
