#include "base/runtime.h"

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/source_place.h"
#include "base/threads.h"
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tulv {

struct TaskHandle::State {
    State(Executor strand_executor, std::string task_name, std::source_location spawned_at)
        : strand(std::move(strand_executor)), name(std::move(task_name)), spawned(spawned_at) {}
    // The strand, and the signal's handler that holds it too, are dropped
    // when the task finishes or its context shuts down: a handle may outlive
    // the context, a strand must not.
    std::mutex strand_mutex;
    std::optional<Executor> strand;
    // Under `strand_mutex`. A stop can find the task in the ledger before it
    // is handed to Asio; its abort then waits for the hand-over, since Asio
    // ends the process when a coroutine it spawned is cancelled before its
    // first step.
    bool handed_over = false;
    bool abort_waiting = false;
    std::string name;
    std::source_location spawned;
    // Touched only on the strand (or once no thread runs the context): Asio's
    // cancellation state is not thread-safe.
    asio::cancellation_signal signal;
    std::atomic<bool> finished{false};

    void drop_strand() {
        signal.slot().clear();
        std::lock_guard lock(strand_mutex);
        strand.reset();
    }
};

namespace {

using State = TaskHandle::State;
using Clock = std::chrono::steady_clock;

// The callers of abandoned blocking jobs only have to unwind.
constexpr std::chrono::milliseconds kUnwindLimit{200};

// A blocking job between its queueing and the moment a pool thread takes it
// or a stop abandons it; whoever takes it out of the ledger completes it.
struct Job {
    std::function<void()> work;
    // Resumes the caller on its own executor.
    std::function<void(std::exception_ptr)> complete;
};

std::exception_ptr aborted() {
    return std::make_exception_ptr(boost::system::system_error(asio::error::operation_aborted));
}

// What one execution context knows of the work started on it: its running
// tasks and whether it still takes new ones, and (for a blocking pool) the
// jobs that no thread has taken yet. Shared, so that a task ending while its
// context is torn down still finds it.
struct Ledger {
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    std::unordered_map<const State*, std::weak_ptr<State>> tasks;
    std::unordered_map<const Job*, std::shared_ptr<Job>> queued_jobs;
    RuntimeReport report;

    // Called without the mutex held: the report may take locks of its own.
    void tell(RuntimeSeverity severity, std::string_view event, nlohmann::json data) {
        RuntimeReport to;
        {
            std::lock_guard lock(mutex);
            to = report;
        }
        if (to) to(severity, event, std::move(data));
    }

    // A task counts until its completion ran; one whose frame went with a
    // stopped context counts no more either. Under the mutex.
    std::vector<std::string> running_names() const {
        std::vector<std::string> names;
        for (const auto& [key, weak] : tasks)
            if (auto state = weak.lock(); state && !state->finished) names.push_back(state->name);
        return names;
    }

    bool queue(std::shared_ptr<Job> job) {
        std::lock_guard lock(mutex);
        if (closed) return false;
        queued_jobs.emplace(job.get(), std::move(job));
        return true;
    }

    bool take(const Job& job) {
        std::lock_guard lock(mutex);
        return queued_jobs.erase(&job) == 1;
    }
};

// The ledger lives in a service of the context, so that `spawn` and
// `run_blocking` need nothing but an executor.
class LedgerService : public asio::execution_context::service {
public:
    static inline asio::execution_context::id id;
    explicit LedgerService(asio::execution_context& context) : service(context) {}
    const std::shared_ptr<Ledger> ledger = std::make_shared<Ledger>();

private:
    // Jobs never taken hold their callers' frames: those go while the
    // context shuts down, before any service is destroyed, as Asio's own
    // queued handlers do. The strands of unfinished tasks go too.
    void shutdown() override {
        std::unordered_map<const Job*, std::shared_ptr<Job>> jobs;
        std::vector<std::shared_ptr<State>> tasks;
        {
            std::lock_guard lock(ledger->mutex);
            jobs.swap(ledger->queued_jobs);
            for (const auto& [key, weak] : ledger->tasks)
                if (auto state = weak.lock()) tasks.push_back(std::move(state));
        }
        for (const auto& state : tasks) state->drop_strand();
    }
};

std::shared_ptr<Ledger> ledger_of(const Executor& executor) {
    auto& context = asio::query(executor, asio::execution::context);
    return asio::use_service<LedgerService>(context).ledger;
}

// Under the state's `strand_mutex`.
void post_abort(const std::shared_ptr<State>& state) {
    if (state->finished || !state->strand) return;
    // Emitted on the task's strand, never beside a step of the task itself,
    // and queued behind the task's first step.
    asio::post(*state->strand, [state] {
        if (!state->finished) state->signal.emit(asio::cancellation_type::all);
    });
}

void abort_task(const std::shared_ptr<State>& state) {
    std::lock_guard lock(state->strand_mutex);
    if (!state->handed_over) {
        state->abort_waiting = true;
        return;
    }
    post_abort(state);
}

// The task is with Asio now (it may even have run to its end): an abort that
// came meanwhile goes out.
void mark_handed_over(const std::shared_ptr<State>& state) {
    std::lock_guard lock(state->strand_mutex);
    state->handed_over = true;
    if (state->abort_waiting) post_abort(state);
}

// Refuses new tasks and aborts the running ones.
void close_and_abort(Ledger& ledger) {
    std::vector<std::shared_ptr<State>> running;
    {
        std::lock_guard lock(ledger.mutex);
        ledger.closed = true;
        for (const auto& [key, weak] : ledger.tasks)
            if (auto state = weak.lock()) running.push_back(std::move(state));
    }
    for (const auto& state : running) abort_task(state);
}

// The names of the tasks still running when all had ended or `until` came.
std::vector<std::string> wait_for_tasks(Ledger& ledger, Clock::time_point until) {
    std::unique_lock lock(ledger.mutex);
    ledger.changed.wait_until(lock, until, [&] { return ledger.running_names().empty(); });
    return ledger.running_names();
}

void log_left_running(Ledger& ledger, const std::vector<std::string>& names) {
    if (!names.empty()) ledger.tell(RuntimeSeverity::warn, "tasks_left_running", {{"tasks", names}});
}

// Completes every job no thread has taken as aborted; new ones are refused.
void abandon_jobs(Ledger& ledger) {
    std::unordered_map<const Job*, std::shared_ptr<Job>> jobs;
    {
        std::lock_guard lock(ledger.mutex);
        ledger.closed = true;
        jobs.swap(ledger.queued_jobs);
    }
    if (jobs.empty()) return;
    ledger.tell(RuntimeSeverity::warn, "blocking_jobs_abandoned", {{"count", jobs.size()}});
    for (const auto& [key, job] : jobs) job->complete(aborted());
}

// A race whose branches all failed throws them together; the first branch's
// error tells what happened (all of them, when the task was aborted).
std::exception_ptr first_cause(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const asio::multiple_exceptions& e) {
        return first_cause(e.first_exception());
    } catch (...) {
    }
    return error;
}

void report_failure(Ledger& ledger, const std::string& name, const std::source_location& spawned,
                    std::exception_ptr error) {
    const auto cause = first_cause(error);
    nlohmann::json data{{"task", name}, {"spawnedAt", source_place(spawned)}};
    try {
        std::rethrow_exception(cause);
    } catch (const boost::system::system_error& e) {
        if (e.code() == asio::error::operation_aborted) return;  // aborted: a clean end
        data["error"] = e.what();
    } catch (const std::exception& e) {
        data["error"] = e.what();
    } catch (...) {
        // A value that is no standard exception has no text to tell.
    }
    if (auto thrown = throw_site(cause); !thrown.empty()) data["thrownAt"] = std::move(thrown);
    ledger.tell(RuntimeSeverity::error, "task_failed", std::move(data));
}

// Runs the task and reports what escapes it. After an abort, Asio 1.81 throws
// "Operation canceled" from the next co_await of the spawn machinery itself,
// outside any handler of ours; switching that off once the task is over lets
// the frame end cleanly.
Task<void> supervised(Task<void> task, std::string name, std::source_location spawned,
                      std::shared_ptr<Ledger> ledger) {
    std::exception_ptr error;
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    co_await asio::this_coro::throw_if_cancelled(false);
    if (error) report_failure(*ledger, name, spawned, error);
}

// Queues the job on the pool; the handler runs on its own executor with the
// job's exception, if any.
struct InitiateJob {
    Executor pool;
    std::shared_ptr<Ledger> ledger;

    template <class Handler>
    void operator()(Handler handler, std::function<void()> work) const {
        auto resume_on = asio::get_associated_executor(handler, pool);
        auto held = std::make_shared<Handler>(std::move(handler));
        auto job = std::make_shared<Job>();
        job->work = std::move(work);
        job->complete = [held, resume_on](std::exception_ptr error) {
            asio::dispatch(resume_on, [held, error] { std::move(*held)(error); });
        };
        if (!ledger->queue(job)) return job->complete(aborted());
        asio::post(pool, [job, ledger = ledger] {
            if (!ledger->take(*job)) return;  // abandoned by a stop
            std::exception_ptr error;
            try {
                job->work();
            } catch (...) {
                error = std::current_exception();
            }
            job->complete(error);
        });
    }
};

void name_this_thread(std::string_view role, unsigned number) {
    threads::name_this_thread(std::string(role) + "-" + std::to_string(number));
    mark_thread_start();
}

}  // namespace

struct Runtime::Impl {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    // No threads of its own: ours join it, so that each carries its name.
    asio::thread_pool blocking{0};
    std::vector<std::thread> workers;
    std::vector<std::thread> blocking_workers;
    std::once_flag stopped;

    Impl(unsigned worker_threads, unsigned blocking_threads) {
        for (unsigned i = 1; i <= worker_threads; ++i)
            workers.emplace_back([this, i] {
                name_this_thread("task-worker", i);
                io.run();
            });
        for (unsigned i = 1; i <= blocking_threads; ++i)
            blocking_workers.emplace_back([this, i] {
                name_this_thread("blocking", i);
                blocking.attach();
            });
    }
};

Runtime::Runtime(unsigned worker_threads, unsigned blocking_threads, RuntimeReport report)
    : m_impl(std::make_unique<Impl>(worker_threads, blocking_threads)) {
    report_runtime_events(executor(), report);
    report_runtime_events(blocking_executor(), std::move(report));
}

Runtime::~Runtime() { stop(); }

Executor Runtime::executor() { return m_impl->io.get_executor(); }

Executor Runtime::blocking_executor() { return m_impl->blocking.get_executor(); }

void Runtime::stop(std::chrono::milliseconds limit) {
    std::call_once(m_impl->stopped, [this, limit] {
        // Tasks first, while the workers still run them and the pool still
        // runs the jobs they wait for.
        auto tasks = ledger_of(executor());
        close_and_abort(*tasks);
        auto left = wait_for_tasks(*tasks, Clock::now() + limit);
        // Jobs not started by now never will: their callers end as aborted,
        // and the tasks that waited for them with them.
        abandon_jobs(*ledger_of(blocking_executor()));
        if (!left.empty()) left = wait_for_tasks(*tasks, Clock::now() + kUnwindLimit);
        log_left_running(*tasks, left);
        m_impl->work.reset();
        m_impl->io.stop();
        for (auto& t : m_impl->workers)
            if (t.joinable()) t.join();
        // A job that is running cannot be interrupted: the join waits for it.
        m_impl->blocking.stop();
        m_impl->blocking.join();
        for (auto& t : m_impl->blocking_workers)
            if (t.joinable()) t.join();
    });
}

void TaskHandle::abort() const {
    if (m_state) abort_task(m_state);
}

bool TaskHandle::is_finished() const { return !m_state || m_state->finished; }

void report_runtime_events(Executor executor, RuntimeReport report) {
    auto ledger = ledger_of(executor);
    std::lock_guard lock(ledger->mutex);
    ledger->report = std::move(report);
}

TaskHandle spawn(Executor executor, Task<void> task, std::string name, std::source_location where) {
    auto ledger = ledger_of(executor);
    auto state = std::make_shared<State>(asio::make_strand(executor), name, where);
    bool taken = false;
    {
        std::lock_guard lock(ledger->mutex);
        taken = !ledger->closed;
        if (taken) ledger->tasks.emplace(state.get(), state);
    }
    if (!taken) {
        ledger->tell(RuntimeSeverity::warn, "task_refused", {{"task", name}});
        return {};
    }
    auto on_done = [state, ledger](std::exception_ptr) {
        state->drop_strand();
        std::lock_guard lock(ledger->mutex);
        state->finished = true;
        ledger->tasks.erase(state.get());
        ledger->changed.notify_all();
    };
    asio::co_spawn(*state->strand, supervised(std::move(task), std::move(name), where, ledger),
                   asio::bind_cancellation_slot(state->signal.slot(), std::move(on_done)));
    mark_handed_over(state);
    TaskHandle handle;
    handle.m_state = std::move(state);
    return handle;
}

std::size_t stop_tasks(Executor executor, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    auto ledger = ledger_of(executor);
    close_and_abort(*ledger);
    const auto left = wait_for_tasks(*ledger, until);
    log_left_running(*ledger, left);
    return left.size();
}

std::vector<std::string> running_task_names(Executor executor) {
    auto ledger = ledger_of(executor);
    std::lock_guard lock(ledger->mutex);
    return ledger->running_names();
}

Task<bool> task_aborted() {
    const auto state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

Task<void> sleep_for(std::chrono::steady_clock::duration duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

Task<void> sleep_until(std::chrono::steady_clock::time_point at) {
    asio::steady_timer timer(co_await asio::this_coro::executor, at);
    co_await timer.async_wait(asio::use_awaitable);
}

Task<void> run_blocking(Executor pool, std::function<void()> work) {
    // Not a coroutine of the pool: blocking work cannot be interrupted, so an
    // abort of the caller is not passed on to it (the caller ends at its next
    // await once the job is done), and a stop can complete a job that no
    // thread has taken without running it.
    InitiateJob initiate{pool, ledger_of(pool)};
    auto done = asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(
        initiate, asio::use_awaitable, std::move(work));
    co_await std::move(done);
}

}  // namespace tulv
