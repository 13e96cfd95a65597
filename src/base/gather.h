// Running several tasks side by side and waiting for all of them, within a
// deadline.
//
// The tasks run on the awaiting task's executor (its strand, for a task that
// `spawn` started), so they never run at the same moment as each other or as
// their caller. Each one ends as one of:
//   - its value;
//   - `threw`: an exception escaped it; the others go on;
//   - `timed_out`: it was still running when the deadline came, and the
//     cancellation that the deadline sends to every task still running ended
//     it;
//   - `not_needed`: another task's value was `enough` (see below), and the
//     cancellation sent to the rest ended it.
// The wait is over once every task has ended; a task that ignores its
// cancellation keeps it waiting. Aborting the awaiting task cancels every
// task and ends the wait by that abort.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/async.h"

namespace tulv {

enum class GatherError { threw, timed_out, not_needed };

template <class T>
using Gathered = std::expected<T, GatherError>;

using GatherLimit = std::chrono::steady_clock::duration;

namespace gather_detail {

// A run stores its task's value where the caller keeps it and answers whether
// that value ends the wait for the rest. The failure of each run, or nothing
// for a run that ended by itself.
Task<std::vector<std::optional<GatherError>>> gather_runs(std::vector<Task<bool>> runs, GatherLimit limit);

template <class T>
Task<bool> run_into(Task<T> task, std::optional<T>& out, const std::function<bool(const T&)>& enough) {
    out.emplace(co_await std::move(task));
    co_return enough && enough(*out);
}

inline Task<bool> run_void(Task<void> task) {
    co_await std::move(task);
    co_return false;
}

}  // namespace gather_detail

// Runs the tasks and waits for all of them, at most `limit`; one result per
// task, in the order of `tasks`. Once a task's value is `enough`, the tasks
// still running are cancelled and end as `not_needed`.
template <class T>
    requires(!std::is_void_v<T>)
Task<std::vector<Gathered<T>>> gather(std::vector<Task<T>> tasks, GatherLimit limit,
                                      std::type_identity_t<std::function<bool(const T&)>> enough = {}) {
    std::vector<std::optional<T>> values(tasks.size());
    std::vector<Task<bool>> runs;
    runs.reserve(tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i)
        runs.push_back(gather_detail::run_into(std::move(tasks[i]), values[i], enough));
    const auto failures = co_await gather_detail::gather_runs(std::move(runs), limit);
    std::vector<Gathered<T>> out;
    out.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (failures[i])
            out.emplace_back(std::unexpected(*failures[i]));
        else
            out.emplace_back(std::move(*values[i]));
    }
    co_return out;
}

inline Task<std::vector<Gathered<void>>> gather(std::vector<Task<void>> tasks, GatherLimit limit) {
    std::vector<Task<bool>> runs;
    runs.reserve(tasks.size());
    for (auto& task : tasks) runs.push_back(gather_detail::run_void(std::move(task)));
    const auto failures = co_await gather_detail::gather_runs(std::move(runs), limit);
    std::vector<Gathered<void>> out;
    out.reserve(failures.size());
    for (const auto& failure : failures) {
        if (failure)
            out.emplace_back(std::unexpected(*failure));
        else
            out.emplace_back();
    }
    co_return out;
}

}  // namespace tulv
