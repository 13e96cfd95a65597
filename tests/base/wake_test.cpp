#include "base/wake.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <future>
#include <thread>

#include "base/runtime.h"
#include "support/fake_http.h"
#include "support/fake_shell.h"
#include "support/poll.h"

namespace tulv {
namespace {

using namespace std::chrono_literals;
using Limit = std::optional<std::chrono::steady_clock::duration>;

Task<WaitEnd> fire_then_wait(WakeAll& wake, Limit limit) {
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

// Two firings before a wait are one: the second wait finds nothing.
Task<std::pair<WaitEnd, WaitEnd>> fire_twice_then_wait_twice(WakeAll& wake) {
    auto ticket = wake.listen(co_await asio::this_coro::executor);
    wake.notify_all();
    wake.notify_all();
    auto first = co_await ticket->wait(1h);
    auto second = co_await ticket->wait(1ms);
    co_return std::pair{first, second};
}

TEST(WakeAll, AFiringAfterTheRegistrationWakesAndAFiringBeforeItIsLost) {
    WakeAll wake;
    EXPECT_EQ(testing::run_task(fire_then_wait(wake, std::nullopt)), WaitEnd::woken);
    EXPECT_EQ(testing::run_task(fire_then_wait(wake, 1h)), WaitEnd::woken);
    // A firing that is there wins over a limit that has passed as well.
    EXPECT_EQ(testing::run_task(fire_then_wait(wake, 0ms)), WaitEnd::woken);
    wake.notify_all();  // nobody registered: kept for nobody
    EXPECT_EQ(testing::run_task(wait_unfired(wake, 1ms)), WaitEnd::timed_out);
    EXPECT_EQ(testing::run_task(fire_twice_then_wait_twice(wake)), std::pair(WaitEnd::woken, WaitEnd::timed_out));
}

// How a wait of a task ended, as its caller saw it.
std::string outcome_of(std::future<std::string>& outcome) {
    if (outcome.wait_for(10s) != std::future_status::ready) return "no end";
    return outcome.get();
}

// Runs `wait` in a task, aborts the task once the wait is under way, and
// tells how the wait ended for its caller.
std::string abort_during(Runtime& runtime, std::function<Task<std::string>()> wait) {
    auto outcome = std::make_shared<std::promise<std::string>>();
    auto waiting = std::make_shared<std::promise<void>>();
    auto task = [](std::function<Task<std::string>()> wait, std::shared_ptr<std::promise<void>> waiting,
                   std::shared_ptr<std::promise<std::string>> outcome) -> Task<void> {
        try {
            // The abort is posted to the task's strand, so it lands once the
            // wait below has suspended the task.
            waiting->set_value();
            auto text = co_await wait();
            outcome->set_value(text);
        } catch (const boost::system::system_error& e) {
            outcome->set_value(e.code() == asio::error::operation_aborted ? "aborted" : e.what());
        }
    };
    TaskHandle handle = spawn(runtime.executor(), task(std::move(wait), waiting, outcome), "waiter");
    if (waiting->get_future().wait_for(10s) != std::future_status::ready) return "never waited";
    handle.abort();
    auto future = outcome->get_future();
    return outcome_of(future);
}

TEST(WakeAll, AnAbortedWaitEndsByTheAbortNotAsAFiring) {
    Runtime runtime;
    WakeAll wake;
    const Limit limits[] = {std::nullopt, 1h};
    for (const auto& limit : limits) {
        SCOPED_TRACE(limit ? "with a limit" : "without a limit");
        auto wait = [&wake, limit]() -> Task<std::string> {
            auto ticket = wake.listen(co_await asio::this_coro::executor);
            auto end = co_await ticket->wait(limit);
            co_return end == WaitEnd::woken ? "woken" : "timed out";
        };
        EXPECT_EQ(abort_during(runtime, wait), "aborted");
    }
}

Task<std::pair<WaitEnd, WaitEnd>> wait_twice(SinglePermit& permit, std::chrono::milliseconds limit) {
    auto first = co_await permit.wait(limit);
    auto second = co_await permit.wait(1ms);
    co_return std::pair{first, second};
}

TEST(SinglePermit, ASignalLeavesOnePermitForOneWait) {
    SinglePermit permit;
    EXPECT_EQ(testing::run_task(permit.wait(1ms)), WaitEnd::timed_out);
    // Signalled with nobody waiting, twice: one wait passes, the next does not.
    permit.signal();
    permit.signal();
    EXPECT_EQ(testing::run_task(wait_twice(permit, 1h)), std::pair(WaitEnd::woken, WaitEnd::timed_out));

    // A waiter already waiting is woken by a signal from another thread.
    Runtime runtime;
    const auto before = permit.waits_begun();
    auto waited = asio::co_spawn(runtime.executor(), permit.wait(10s), asio::use_future);
    // It found no permit and waits for a signal.
    ASSERT_TRUE(tulv::testing::wait_until([&] { return permit.waits_begun() != before; }, 10s));
    ASSERT_EQ(permit.waits_begun(), before + 1);
    permit.signal();
    ASSERT_EQ(waited.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waited.get(), WaitEnd::woken);
}

TEST(RunOnMain, SaysRanOnlyForWorkThatRan) {
    struct Case {
        std::string name;
        bool main_loop_runs;
        bool abort;
        std::chrono::milliseconds limit;
        std::string want;
    };
    const Case cases[] = {
        {"the loop runs the work", true, false, 10s, "ran"},
        {"a stopped loop past the limit", false, false, 10ms, "did not run"},
        {"the task aborted before the loop ran it", false, true, 10s, "aborted"},
    };
    Runtime runtime;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeShell shell;
        std::atomic<bool> done_on_main{false};
        auto call = [&shell, &done_on_main, limit = c.limit]() -> Task<std::string> {
            auto work = [&done_on_main] { done_on_main = true; };
            const bool ran = co_await run_on_main(shell, work, limit);
            co_return ran ? "ran" : "did not run";
        };
        std::atomic<bool> stop_loop{false};
        std::thread main_loop([&] {
            while (!stop_loop) {
                if (c.main_loop_runs) shell.drain_main();
                std::this_thread::sleep_for(1ms);
            }
        });
        std::string got;
        if (c.abort) {
            got = abort_during(runtime, call);
        } else {
            auto outcome = std::make_shared<std::promise<std::string>>();
            auto task = [](std::function<Task<std::string>()> call,
                           std::shared_ptr<std::promise<std::string>> outcome) -> Task<void> {
                auto text = co_await call();
                outcome->set_value(text);
            };
            spawn(runtime.executor(), task(call, outcome), "caller");
            auto future = outcome->get_future();
            got = outcome_of(future);
        }
        stop_loop = true;
        main_loop.join();
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(done_on_main, c.main_loop_runs);
    }
}

}  // namespace
}  // namespace tulv
