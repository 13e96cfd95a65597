#include "base/gather.h"

#include <boost/asio.hpp>
#include <boost/asio/experimental/parallel_group.hpp>

namespace tulv::gather_detail {
namespace {

enum class RunEnd { finished, enough, threw, cancelled };

// Runs one task and keeps how it ended; nothing escapes it. A task ended by
// a cancellation the gather sent (the deadline's, an enough value's, the
// caller's abort) is told apart from one that failed by itself.
Task<bool> guarded(Task<bool> run, RunEnd& end) {
    std::exception_ptr error;
    try {
        end = co_await std::move(run) ? RunEnd::enough : RunEnd::finished;
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        const auto state = co_await asio::this_coro::cancellation_state;
        end = state.cancelled() != asio::cancellation_type::none ? RunEnd::cancelled : RunEnd::threw;
    }
    // After a cancellation Asio 1.81 throws from the spawn machinery's own
    // next await, where nothing would catch it: the run is over, so no more.
    co_await asio::this_coro::throw_if_cancelled(false);
    co_return end == RunEnd::enough;
}

}  // namespace

Task<std::vector<std::optional<GatherError>>> gather_runs(std::vector<Task<bool>> runs, GatherLimit limit) {
    if (runs.empty()) co_return std::vector<std::optional<GatherError>>{};
    auto executor = co_await asio::this_coro::executor;
    std::vector<RunEnd> ends(runs.size(), RunEnd::finished);
    using Op = decltype(asio::co_spawn(executor, guarded(std::declval<Task<bool>>(), ends[0]), asio::deferred));
    std::vector<Op> ops;
    ops.reserve(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i)
        ops.push_back(asio::co_spawn(executor, guarded(std::move(runs[i]), ends[i]), asio::deferred));
    // The runs never throw; the first enough value cancels the rest.
    const auto first_enough = [](std::exception_ptr, bool enough) {
        return enough ? asio::cancellation_type::all : asio::cancellation_type::none;
    };
    auto all = asio::experimental::make_parallel_group(std::move(ops)).async_wait(first_enough, asio::deferred);
    asio::steady_timer deadline(executor, limit);
    auto [order, run_order, errors, enough, deadline_error] =
        co_await asio::experimental::make_parallel_group(std::move(all), deadline.async_wait(asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    const auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none)
        throw boost::system::system_error(asio::error::operation_aborted);
    const bool timed_out = order[0] == 1;
    std::vector<std::optional<GatherError>> out;
    out.reserve(ends.size());
    for (const auto end : ends) {
        switch (end) {
            case RunEnd::finished:
            case RunEnd::enough: out.emplace_back(); break;
            case RunEnd::threw: out.emplace_back(GatherError::threw); break;
            case RunEnd::cancelled:
                out.emplace_back(timed_out ? GatherError::timed_out : GatherError::not_needed);
                break;
        }
    }
    co_return out;
}

}  // namespace tulv::gather_detail
