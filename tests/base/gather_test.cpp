#include "base/gather.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <future>
#include <stdexcept>

#include "base/runtime.h"
#include "base/wake.h"
#include "support/poll.h"
#include "support/run_task.h"

namespace tulv {
namespace {

using namespace std::chrono_literals;

// What one task of a row does.
enum class Step { value, throws, waits_for_ever };

Task<int> act(Step step, int value, WakeAll& never_fired) {
    auto executor = co_await asio::this_coro::executor;
    // Every task awaits once, so that none ends before the others have begun.
    co_await asio::post(executor, asio::use_awaitable);
    if (step == Step::throws) throw std::runtime_error("task failed");
    if (step == Step::waits_for_ever) {
        auto ticket = never_fired.listen(executor);
        co_await ticket->wait(std::nullopt);
    }
    co_return value;
}

struct Row {
    const char* name;
    std::vector<Step> steps;
    GatherLimit limit;
    std::optional<int> enough;
    std::vector<Gathered<int>> expected;
};

class GatherRows : public ::testing::TestWithParam<Row> {};

TEST_P(GatherRows, EachTaskEndsAsItsValueOrItsFailure) {
    const auto& row = GetParam();
    Runtime runtime;
    WakeAll never_fired;
    std::vector<Task<int>> tasks;
    for (std::size_t i = 0; i < row.steps.size(); ++i) tasks.push_back(act(row.steps[i], int(i) + 1, never_fired));
    std::function<bool(const int&)> enough;
    if (row.enough) enough = [want = *row.enough](const int& v) { return v == want; };
    const auto got = testing::run_task(asio::make_strand(runtime.executor()),
                                       gather(std::move(tasks), row.limit, std::move(enough)));
    EXPECT_EQ(got, row.expected);
}

const auto kFailed = std::unexpected(GatherError::threw);
const auto kLate = std::unexpected(GatherError::timed_out);
const auto kSpare = std::unexpected(GatherError::not_needed);

INSTANTIATE_TEST_SUITE_P(
    Gather, GatherRows,
    ::testing::Values(
        Row{"all_finish", {Step::value, Step::value, Step::value}, 1h, std::nullopt, {1, 2, 3}},
        Row{"none", {}, 1h, std::nullopt, {}},
        // A throwing task neither hangs the wait nor takes the others down.
        Row{"one_throws", {Step::value, Step::throws, Step::value}, 1h, std::nullopt, {1, kFailed, 3}},
        Row{"deadline_cancels_stragglers",
            {Step::waits_for_ever, Step::value, Step::throws, Step::waits_for_ever},
            50ms,
            std::nullopt,
            {kLate, 2, kFailed, kLate}},
        Row{"enough_cancels_the_rest", {Step::waits_for_ever, Step::value}, 1h, 2, {kSpare, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// Aborting the gathering task cancels its tasks and ends it by that abort.
TEST(Gather, AnAbortOfTheCallerEndsEveryTask) {
    Runtime runtime;
    WakeAll never_fired;
    std::promise<std::string> ended;
    auto caller = [&]() -> Task<void> {
        std::vector<Task<int>> tasks;
        tasks.push_back(act(Step::waits_for_ever, 1, never_fired));
        tasks.push_back(act(Step::waits_for_ever, 2, never_fired));
        try {
            co_await gather(std::move(tasks), 1h);
            ended.set_value("returned");
        } catch (const boost::system::system_error& e) {
            ended.set_value(e.code() == asio::error::operation_aborted ? "aborted" : e.what());
            throw;
        }
    };
    auto handle = spawn(runtime.executor(), caller(), "gatherer");
    // Both tasks wait before the abort comes.
    ASSERT_TRUE(testing::wait_until([&] { return never_fired.waits_begun() == 2; }, 10s));
    handle.abort();
    auto outcome = ended.get_future();
    ASSERT_EQ(outcome.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(outcome.get(), "aborted");
}

}  // namespace
}  // namespace tulv
