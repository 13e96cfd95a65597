// The shared asynchronous runtime: one io_context run by a few worker threads
// for coroutines, and a pool for blocking work (file I/O, libsecret, ...).
//
// Tasks are started through `spawn`, which runs each task on a strand of its
// own (made from the executor it is given), logs an exception that escapes a
// task instead of dropping it, and gives a handle that can abort the task at
// its next await. The strand is what makes a task safe on several worker
// threads: the coroutines it awaits, the branches of its races and its abort
// all run on it, one at a time. The execution context keeps a ledger of the
// tasks started on it, so that a stop can abort them and wait for them.
//
// What goes wrong in the runtime itself (a failed or refused task, tasks
// left running or jobs abandoned at a stop) is handed to the `RuntimeReport`
// of the context, given where the context is made; the program's writes its
// process log. A context without one tells nobody.
//
// Threads: `spawn`, `TaskHandle`, `run_blocking` and `blocking` from any
// thread. `Runtime::stop` and `stop_tasks` block: never from a thread of the
// context they stop (a task, a blocking job).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/async.h"

namespace tulv {

// How long a stop waits for the aborted tasks to end.
inline constexpr std::chrono::milliseconds kStopLimit{2'000};

// One event of the runtime: "task_failed" (an error) or "task_refused",
// "tasks_left_running", "blocking_jobs_abandoned" (warnings), with its data.
// A failed task's data names the task (`task`), where it was spawned
// (`spawnedAt`, "path:line" from the source root), where its exception was
// thrown when the exception tells (`thrownAt`) and the exception's text when
// it is a standard exception (`error`).
enum class RuntimeSeverity { warn, error };
using RuntimeReport = std::function<void(RuntimeSeverity, std::string_view event, nlohmann::json data)>;

class Runtime {
public:
    // `report` hears the events of both the workers' context and the pool's.
    // The threads are named by their role ("task-worker-N", "blocking-N"),
    // as a fault report names the thread it happened on.
    explicit Runtime(unsigned worker_threads = 2, unsigned blocking_threads = 4, RuntimeReport report = {});
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    Executor executor();
    Executor blocking_executor();

    // Stops taking tasks, aborts the running ones and waits for them up to
    // `limit` (queued blocking jobs run meanwhile); jobs that have not started
    // by then are abandoned and logged, and their callers see an abort. Then
    // every thread is joined. Idempotent.
    void stop(std::chrono::milliseconds limit = kStopLimit);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// A started task. Dropping the handle neither waits for nor cancels the task.
class TaskHandle {
public:
    TaskHandle() = default;
    // Asks the task to stop at its next await; a finished task ignores it.
    void abort() const;
    bool is_finished() const;
    // True when this handle refers to a task at all (a stopped context
    // refuses new tasks with an empty handle).
    explicit operator bool() const { return m_state != nullptr; }

    struct State;

private:
    friend TaskHandle spawn(Executor, Task<void>, std::string, std::source_location);
    std::shared_ptr<State> m_state;
};

// Hands the runtime's events of the executor's context to `report`, for a
// context that no `Runtime` made; before the first task is spawned on it.
void report_runtime_events(Executor executor, RuntimeReport report);

// Starts a task on a strand of the executor. An exception escaping it is
// logged as `task_failed` with the task's name and the caller's place; abortion
// is a clean end. Once the executor's context is stopping, the task is not
// started (logged as `task_refused`) and the handle is empty.
TaskHandle spawn(Executor executor, Task<void> task, std::string name,
                 std::source_location where = std::source_location::current());

// How a subsystem starts its tasks without reaching the runtime: the owner's
// start, handed each task with the place of the call that asked for it, so a
// task's failure names where it was started, not the owner's one line.
class Spawn {
public:
    using Start = std::function<TaskHandle(Task<void>, std::string, std::source_location)>;

    Spawn() = default;
    template <class F>
        requires std::is_invocable_r_v<TaskHandle, F&, Task<void>, std::string, std::source_location>
    Spawn(F start) : m_start(std::move(start)) {}
    // A start that has no use for the place (a test's).
    template <class F>
        requires(!std::is_invocable_r_v<TaskHandle, F&, Task<void>, std::string, std::source_location> &&
                 std::is_invocable_r_v<TaskHandle, F&, Task<void>, std::string>)
    Spawn(F start)
        : m_start([start = std::move(start)](Task<void> task, std::string name, std::source_location) mutable {
              return start(std::move(task), std::move(name));
          }) {}

    TaskHandle operator()(Task<void> task, std::string name,
                          std::source_location where = std::source_location::current()) const {
        return m_start(std::move(task), std::move(name), where);
    }
    explicit operator bool() const { return static_cast<bool>(m_start); }

private:
    Start m_start;
};

// Stops the tasks that `spawn` started on the executor's execution context:
// new ones are refused from now on, the running ones are aborted, and the call
// waits until they have ended or `limit` has passed, while the context's own
// threads go on running them. Those still running then are logged
// (`tasks_left_running`); returns their number.
std::size_t stop_tasks(Executor executor, std::chrono::milliseconds limit);

// The names of the tasks that `spawn` started on the executor's execution
// context and that have not ended yet, in no order. A test waits on it to
// know that the work a step set going is over.
std::vector<std::string> running_task_names(Executor executor);

// True once the awaiting task was aborted (or the await itself ends the task
// by the abort). An abort that lands while the task awaits an operation that
// turns it into a failure of its own (an HTTP request's, say) shows only
// here: a task checks it before acting on such a failure, so that an aborted
// task changes nothing.
Task<bool> task_aborted();

// Waits on a timer of the awaiting task's executor; aborting the task ends
// the wait (and the task) at once.
Task<void> sleep_for(std::chrono::steady_clock::duration duration);
Task<void> sleep_until(std::chrono::steady_clock::time_point at);

// Runs blocking work on the pool behind `pool` and resumes the caller on its
// own strand afterwards. An exception of `work` is rethrown to the caller.
// Started work is never interrupted: an abort of the caller takes effect at
// its next await after the job. A job that a stopping runtime abandons before
// it started ends the caller as an abort does.
Task<void> run_blocking(Executor pool, std::function<void()> work);

template <class F>
Task<std::invoke_result_t<F>> blocking(Executor pool, F work) {
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
        std::function<void()> job = std::move(work);
        co_await run_blocking(pool, std::move(job));
    } else {
        std::optional<R> out;
        std::function<void()> job = [&out, &work] { out.emplace(work()); };
        co_await run_blocking(pool, std::move(job));
        co_return std::move(*out);
    }
}

}  // namespace tulv
