// The shared asynchronous runtime: one io_context run by a few worker threads
// for coroutines, and a pool for blocking work (file I/O, libsecret, ...).
// Tasks are started through `spawn`, which logs an exception that escapes a
// task instead of dropping it, and gives a handle that can abort the task at
// its next await.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "base/async.h"

namespace tulv {

class Runtime {
public:
    explicit Runtime(unsigned worker_threads = 2, unsigned blocking_threads = 4);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    Executor executor();
    Executor blocking_executor();

    // Stops accepting work, cancels what runs and joins every thread. Idempotent.
    void stop();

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
    // True when this handle refers to a task at all.
    explicit operator bool() const { return m_state != nullptr; }

    struct State;

private:
    friend TaskHandle spawn(Executor, Task<void>, std::string);
    std::shared_ptr<State> m_state;
};

// Starts a task on the executor. An exception escaping it is logged as
// `task_failed` with the task's name; abortion is a clean end.
TaskHandle spawn(Executor executor, Task<void> task, std::string name);

// Waits on a timer of the awaiting task's executor; aborting the task ends
// the wait (and the task) at once.
Task<void> sleep_for(std::chrono::steady_clock::duration duration);

// Runs blocking work on the pool behind `pool` and resumes the caller on its
// own executor afterwards. An exception of `work` is rethrown to the caller.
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
