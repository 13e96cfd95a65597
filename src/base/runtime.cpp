#include "base/runtime.h"

#include <atomic>
#include <boost/asio.hpp>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "log/logger.h"

namespace tulv {

struct Runtime::Impl {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    asio::thread_pool blocking;
    std::vector<std::thread> workers;
    std::once_flag stopped;

    Impl(unsigned worker_threads, unsigned blocking_threads) : blocking(blocking_threads) {
        for (unsigned i = 0; i < worker_threads; ++i) workers.emplace_back([this] { io.run(); });
    }
};

Runtime::Runtime(unsigned worker_threads, unsigned blocking_threads)
    : m_impl(std::make_unique<Impl>(worker_threads, blocking_threads)) {}

Runtime::~Runtime() { stop(); }

Executor Runtime::executor() { return m_impl->io.get_executor(); }

Executor Runtime::blocking_executor() { return m_impl->blocking.get_executor(); }

void Runtime::stop() {
    std::call_once(m_impl->stopped, [this] {
        m_impl->work.reset();
        m_impl->io.stop();
        for (auto& t : m_impl->workers)
            if (t.joinable()) t.join();
        m_impl->blocking.stop();
        m_impl->blocking.join();
    });
}

struct TaskHandle::State {
    explicit State(Executor ex) : executor(std::move(ex)) {}
    Executor executor;
    asio::cancellation_signal signal;
    std::atomic<bool> finished{false};
};

void TaskHandle::abort() const {
    if (!m_state || m_state->finished) return;
    // The signal is not thread-safe: emit it on the task's own executor.
    asio::post(m_state->executor, [state = m_state] {
        if (!state->finished) state->signal.emit(asio::cancellation_type::all);
    });
}

bool TaskHandle::is_finished() const { return !m_state || m_state->finished; }

namespace {

void report_failure(const std::string& name, std::exception_ptr error) {
    std::string what = "unknown";
    try {
        std::rethrow_exception(error);
    } catch (const boost::system::system_error& e) {
        if (e.code() == asio::error::operation_aborted) return;  // aborted: a clean end
        what = e.what();
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    log::log_process_event(log::LogLevel::error, "task_failed", {{"task", name}, {"error", what}});
}

// Runs the task and reports what escapes it. After an abort, Asio 1.81 throws
// "Operation canceled" from the next co_await of the spawn machinery itself,
// outside any handler of ours; switching that off once the task is over lets
// the frame end cleanly.
Task<void> supervised(Task<void> task, std::string name, std::shared_ptr<TaskHandle::State> state) {
    std::exception_ptr error;
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    co_await asio::this_coro::throw_if_cancelled(false);
    if (error) report_failure(name, error);
    state->finished = true;
}

}  // namespace

Task<void> sleep_for(std::chrono::steady_clock::duration duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

TaskHandle spawn(Executor executor, Task<void> task, std::string name) {
    TaskHandle handle;
    handle.m_state = std::make_shared<TaskHandle::State>(executor);
    auto state = handle.m_state;
    auto on_done = [state](std::exception_ptr) { state->finished = true; };
    asio::co_spawn(executor, supervised(std::move(task), std::move(name), state),
                   asio::bind_cancellation_slot(state->signal.slot(), std::move(on_done)));
    return handle;
}

Task<void> run_blocking(Executor pool, std::function<void()> work) {
    auto job = [work = std::move(work)]() -> Task<void> {
        work();
        co_return;
    };
    auto on_pool = asio::co_spawn(pool, std::move(job), asio::use_awaitable);
    co_await std::move(on_pool);
}

}  // namespace tulv
