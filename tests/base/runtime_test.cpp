#include "base/runtime.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <array>
#include <boost/throw_exception.hpp>
#include <future>
#include <pthread.h>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "base/on_strand.h"
#include "base/wake.h"
#include "log/logger.h"
#include "log/runtime_log.h"
#include "support/test_helpers.h"
#include "support/poll.h"

namespace tulv {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using nlohmann::json;

template <class Pred>
bool eventually_within(std::chrono::milliseconds limit, Pred pred) {
    return tulv::testing::wait_until(pred, limit);
}

template <class Pred>
bool eventually(Pred pred) {
    return eventually_within(30s, pred);
}

// The process log's records of one test.
struct ProcessLog {
    std::vector<json> records() const {
        log::flush_log();
        std::vector<json> out;
        for (const auto& line : tail.lines()) out.push_back(json::parse(line));
        return out;
    }
    std::vector<json> named(std::string_view event) const {
        std::vector<json> out;
        for (auto& record : records())
            if (record["event"] == event) out.push_back(record);
        return out;
    }
    tulv::testing::ProcessLogTail tail;
};

// Counts a frame that unwound, whether it ran to its end or was aborted.
struct Unwound {
    explicit Unwound(std::atomic<int>& count) : count(count) {}
    ~Unwound() { ++count; }
    std::atomic<int>& count;
};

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

TEST(Runtime, AbortReachesWorkAwaitedOnAnotherStrand) {
    Runtime runtime;
    std::atomic<bool> started{false};
    std::atomic<bool> reached_end{false};
    auto waiting = [&]() -> Task<void> {
        auto hour = [&]() -> Task<int> {
            started = true;
            co_await sleep_for(1h);
            co_return 1;
        };
        (void)co_await await_on_strand(asio::make_strand(runtime.executor()), hour());
        reached_end = true;
    };
    TaskHandle handle = spawn(runtime.executor(), waiting(), "waiting");
    ASSERT_TRUE(eventually([&] { return started.load(); }));
    handle.abort();
    EXPECT_TRUE(eventually([&] { return handle.is_finished(); }));
    EXPECT_FALSE(reached_end);
}

TEST(Runtime, AnAbortSwallowedByAnOperationStillShows) {
    Runtime runtime;
    std::atomic<bool> swallowed{false};
    std::atomic<bool> went_on{false};
    // The wait answers the abort with an error code instead of throwing, as
    // an HTTP request turns it into its own failure; the task must not go
    // on as if nothing had happened.
    std::promise<void> waits;
    auto waiting = [&]() -> Task<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
        // The abort is posted to the task's strand: it lands once the wait
        // below has suspended the task, never before the timer is armed.
        waits.set_value();
        auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        swallowed = ec == asio::error::operation_aborted;
        const bool aborted = co_await task_aborted();
        if (!aborted) went_on = true;
    };
    TaskHandle handle = spawn(runtime.executor(), waiting(), "waiting");
    ASSERT_EQ(waits.get_future().wait_for(10s), std::future_status::ready);
    handle.abort();
    EXPECT_TRUE(eventually([&] { return handle.is_finished(); }));
    EXPECT_TRUE(swallowed);
    EXPECT_FALSE(went_on);
}

// A failed task's record names the task, the place that spawned it, the
// throw site when the exception carries one and the text of a standard
// exception; paths are relative to the source root.
TEST(Runtime, AnEscapingExceptionIsLoggedNotLost) {
    struct Case {
        const char* name;
        std::function<void()> fault;
        json want_extra;  // the members beside `task` and `spawnedAt`
    };
    const int thrown_line = __LINE__ + 4;
    const Case cases[] = {
        {"a standard exception", [] { throw std::runtime_error("boom"); }, {{"error", "boom"}}},
        {"one that tells where it was thrown",
         [] { boost::throw_with_location(std::runtime_error("here")); },
         {{"error", "here"}, {"thrownAt", "tests/base/runtime_test.cpp:" + std::to_string(thrown_line)}}},
        {"a value that is no exception", [] { throw 42; }, json::object()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessLog log;
        Runtime runtime{2, 4, log::process_runtime_report()};
        auto failing = [](std::function<void()> fault) -> Task<void> {
            fault();
            co_return;
        };
        const int spawned_line = __LINE__ + 1;
        TaskHandle handle = spawn(runtime.executor(), failing(c.fault), "failing_task");
        ASSERT_TRUE(eventually([&] { return handle.is_finished(); }));
        const auto records = log.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]["event"], "task_failed");
        json want{{"task", "failing_task"}, {"spawnedAt", "tests/base/runtime_test.cpp:" + std::to_string(spawned_line)}};
        want.update(c.want_extra);
        EXPECT_EQ(records[0]["data"], want);
    }
}

// The name the calling thread carries.
std::string own_thread_name() {
    std::array<char, 16> name{};
    pthread_getname_np(pthread_self(), name.data(), name.size());
    return name.data();
}

// Each thread of the runtime carries its role's name, as a fault report
// names the thread it happened on.
TEST(Runtime, ItsThreadsAreNamedByTheirRole) {
    Runtime runtime{2, 2};
    std::promise<std::pair<std::string, std::string>> seen;
    auto task = [&]() -> Task<void> {
        const auto worker = own_thread_name();
        auto pool = co_await blocking(runtime.blocking_executor(), [] { return own_thread_name(); });
        seen.set_value({worker, pool});
    };
    spawn(runtime.executor(), task(), "names");
    auto future = seen.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    const auto [worker, pool] = future.get();
    EXPECT_TRUE(worker == "task-worker-1" || worker == "task-worker-2") << worker;
    EXPECT_TRUE(pool == "blocking-1" || pool == "blocking-2") << pool;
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

// Whether the awaiting coroutine runs on the strand that `spawn` made.
Task<bool> on_task_strand() {
    auto executor = co_await asio::this_coro::executor;
    const auto* strand = executor.target<asio::strand<Executor>>();
    co_return strand != nullptr && strand->running_in_this_thread();
}

TEST(Runtime, ATaskKeepsItsStrandThroughChildrenRacesAndBlockingWork) {
    std::promise<std::vector<std::pair<std::string, bool>>> seen;
    Runtime runtime;
    auto task = [&]() -> Task<void> {
        std::vector<std::pair<std::string, bool>> steps;
        steps.emplace_back("child", co_await on_task_strand());
        auto nothing = [] {};
        co_await blocking(runtime.blocking_executor(), nothing);
        steps.emplace_back("after blocking work", co_await on_task_strand());
        auto both = on_task_strand() && on_task_strand();
        auto [first, second] = co_await std::move(both);
        steps.emplace_back("race branch", first && second);
        co_await sleep_for(1ms);
        steps.emplace_back("after a timer", co_await on_task_strand());
        seen.set_value(std::move(steps));
    };
    spawn(runtime.executor(), task(), "strand");
    auto future = seen.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    for (const auto& [step, on_strand] : future.get()) EXPECT_TRUE(on_strand) << step;
}

struct StressCounts {
    std::atomic<int> completed{0};
    std::atomic<int> unwound{0};
};

// A few steps of the kinds a task takes, in a random order: a timer, a child
// coroutine, blocking work, a race, a race on a strand of its own, a wake-up
// wait.
Task<void> stress_task(Runtime& runtime, WakeAll& wake, unsigned seed, StressCounts& counts) {
    Unwound unwound(counts.unwound);
    std::minstd_rand random(seed);
    const auto pause = [&] { return std::chrono::microseconds(random() % 400); };
    for (int step = 0; step < 6; ++step) {
        switch (random() % 6) {
            case 0:
                co_await sleep_for(pause());
                break;
            case 1: {
                auto child = sleep_for(pause());
                co_await std::move(child);
                break;
            }
            case 2: {
                auto work = [] { std::this_thread::yield(); };
                co_await blocking(runtime.blocking_executor(), work);
                break;
            }
            case 3: {
                auto race = sleep_for(pause()) || sleep_for(pause());
                co_await std::move(race);
                break;
            }
            case 4: {
                auto race = [](auto a, auto b) -> Task<std::size_t> {
                    const auto ended = co_await (sleep_for(a) || sleep_for(b));
                    co_return ended.index();
                };
                (void)co_await await_on_strand(asio::make_strand(runtime.executor()), race(pause(), pause()));
                break;
            }
            default: {
                auto ticket = wake.listen(co_await asio::this_coro::executor);
                (void)co_await ticket->wait(std::chrono::steady_clock::duration(pause()));
            }
        }
    }
    ++counts.completed;
}

TEST(Runtime, TasksAbortedAtRandomMomentsFromOtherThreadsAllFinish) {
    constexpr int kTasks = 1600;
    constexpr int kAborters = 4;
    ProcessLog log;
    StressCounts counts;
    WakeAll wake;
    std::vector<TaskHandle> handles;
    Runtime runtime{2, 4, log::process_runtime_report()};
    for (int i = 0; i < kTasks; ++i)
        handles.push_back(spawn(runtime.executor(), stress_task(runtime, wake, i, counts), "stress"));
    // Each aborter takes every fourth task and aborts three in four of them,
    // at a random moment of their run; a notifier wakes waiters meanwhile.
    std::vector<std::thread> aborters;
    for (int a = 0; a < kAborters; ++a)
        aborters.emplace_back([&, a] {
            std::minstd_rand random(1000 + a);
            for (int i = a; i < kTasks; i += kAborters) {
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 50));
                if (random() % 4 != 0) handles[i].abort();
                if (i % 16 == 0) wake.notify_all();
            }
        });
    for (auto& t : aborters) t.join();

    ASSERT_TRUE(eventually([&] { return std::ranges::all_of(handles, &TaskHandle::is_finished); }));
    EXPECT_EQ(counts.unwound, kTasks);
    EXPECT_LE(counts.completed, kTasks);
    // An abort is a clean end: nothing escaped a task.
    EXPECT_TRUE(log.named("task_failed").empty());
    RecordProperty("finished", counts.completed.load());
    RecordProperty("aborted", kTasks - counts.completed.load());
}

TEST(RuntimeStop, AbortsTheTasksLetsStartedWorkEndAndRefusesNewTasks) {
    ProcessLog log;
    std::promise<void> job_started;
    std::atomic<bool> job_done{false}, waiter_ended{false}, reached_end{false}, stop_seen{false};
    std::atomic<int> unwound{0};
    std::atomic<int> sleeping{0};
    auto waiting = [&]() -> Task<void> {
        Unwound guard(unwound);
        ++sleeping;
        co_await sleep_for(1h);
        reached_end = true;
    };
    auto working = [&](Executor pool) -> Task<void> {
        Unwound guard(unwound);
        // The job lasts until the stop has aborted the other task, so the
        // stop finds it under way.
        auto work = [&] {
            job_started.set_value();
            stop_seen = eventually_within(10s, [&] { return unwound.load() >= 1; });
            job_done = true;
        };
        co_await blocking(pool, work);
        waiter_ended = true;
        co_await sleep_for(1h);
        reached_end = true;
    };
    Runtime runtime{2, 4, log::process_runtime_report()};
    const TaskHandle tasks[] = {spawn(runtime.executor(), waiting(), "waiting"),
                                spawn(runtime.executor(), working(runtime.blocking_executor()), "working")};
    ASSERT_EQ(job_started.get_future().wait_for(10s), std::future_status::ready);
    ASSERT_TRUE(eventually([&] { return sleeping.load() == 1; }));

    runtime.stop();
    for (const auto& task : tasks) EXPECT_TRUE(task.is_finished());
    EXPECT_EQ(unwound, 2);
    // The started job ran to its end and its task resumed, then ended at its
    // next await.
    EXPECT_TRUE(stop_seen);
    EXPECT_TRUE(job_done);
    EXPECT_TRUE(waiter_ended);
    EXPECT_FALSE(reached_end);
    EXPECT_TRUE(log.named("tasks_left_running").empty());

    EXPECT_FALSE(spawn(runtime.executor(), waiting(), "late"));
    ASSERT_EQ(log.named("task_refused").size(), 1u);
    EXPECT_EQ(log.named("task_refused")[0]["data"], (json{{"task", "late"}}));
    runtime.stop();  // a second stop has nothing left to do
}

// Tasks that keep starting tasks while the runtime stops: a stop that finds
// a task just registered, not yet handed to Asio, must not abort it before
// its first step (Asio then throws outside every handler and the process
// ends).
TEST(RuntimeStop, StopsWhileTasksStartTasks) {
    ProcessLog log;
    std::atomic<int> started{0};
    auto child = [&]() -> Task<void> {
        ++started;
        co_await sleep_for(1h);
    };
    auto spawner = [&](Executor executor) -> Task<void> {
        for (;;) {
            spawn(executor, child(), "child");
            co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        }
    };
    for (int round = 0; round < 20; ++round) {
        started = 0;
        Runtime runtime(4, 1, log::process_runtime_report());
        for (int i = 0; i < 8; ++i) spawn(runtime.executor(), spawner(runtime.executor()), "spawner");
        ASSERT_TRUE(eventually([&] { return started.load() >= 200; }));
        EXPECT_EQ(stop_tasks(runtime.executor(), 10s), 0u) << "round " << round;
    }
    EXPECT_TRUE(log.named("task_failed").empty());
}

TEST(RuntimeStop, JobsNotStartedByTheLimitAreAbandonedAndTasksStillRunningAreNamed) {
    ProcessLog log;
    std::promise<void> holding_started, queued_next;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> queued_ran{false}, queued_resumed{false};
    auto holding = [&](Executor pool) -> Task<void> {
        auto work = [&] {
            holding_started.set_value();
            released.wait();
        };
        co_await blocking(pool, work);
    };
    auto queued = [&](Executor pool) -> Task<void> {
        auto work = [&] { queued_ran = true; };
        queued_next.set_value();
        co_await blocking(pool, work);
        queued_resumed = true;
    };
    // One pool thread: the held job keeps the queued one waiting.
    Runtime runtime(2, 1, log::process_runtime_report());
    const TaskHandle held = spawn(runtime.executor(), holding(runtime.blocking_executor()), "holding");
    ASSERT_EQ(holding_started.get_future().wait_for(10s), std::future_status::ready);
    const TaskHandle waiting = spawn(runtime.executor(), queued(runtime.blocking_executor()), "queued");
    ASSERT_EQ(queued_next.get_future().wait_for(10s), std::future_status::ready);

    // The held job cannot be interrupted; it is let go once the stop has
    // given up on its task, so that the pool's threads can be joined. Let go,
    // the task may still finish if a worker takes its last step before the
    // workers stop, so whether it ran on is read when it was named.
    std::atomic<bool> running_when_named{false};
    std::thread releaser([&] {
        (void)eventually([&] { return !log.named("tasks_left_running").empty(); });
        running_when_named = !held.is_finished();
        release.set_value();
    });
    runtime.stop(100ms);
    releaser.join();

    EXPECT_FALSE(queued_ran);
    EXPECT_FALSE(queued_resumed);
    EXPECT_TRUE(waiting.is_finished());
    EXPECT_TRUE(running_when_named);
    const auto abandoned = log.named("blocking_jobs_abandoned");
    ASSERT_EQ(abandoned.size(), 1u);
    EXPECT_EQ(abandoned[0]["data"], (json{{"count", 1}}));
    const auto left = log.named("tasks_left_running");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["data"], (json{{"tasks", {"holding"}}}));
}

}  // namespace
}  // namespace tulv
