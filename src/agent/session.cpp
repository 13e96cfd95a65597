#include "agent/session.h"

#include <atomic>
#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "agent/programs.h"
#include "agent/child_input.h"
#include "agent/child_lines.h"
#include "agent/run.h"
#include "agent/task_folder.h"
#include "base/runtime.h"
#include "os/child_process.h"

namespace tulv::agent {
namespace {

using nlohmann::json;
using net::service_call::ServiceError;

// A deadline that passed, told to the loop, which wakes on the queue's
// permit whatever woke it.
struct Deadline {
    std::atomic<bool> passed{false};
};

Task<void> mark_after(Task<void> sleep, std::shared_ptr<Deadline> deadline, std::shared_ptr<LineQueue> queue) {
    co_await std::move(sleep);
    deadline->passed = true;
    queue->arrived.signal();
}

class Session {
public:
    Session(HostPtr host, std::shared_ptr<const Assigned> run, std::shared_ptr<os::Child> child,
            AcpRunInput input)
        : m_host(std::move(host)), m_run(std::move(run)), m_child(std::move(child)), m_exchange(std::move(input)) {}

    Task<std::string> carry_out() {
        m_executor = co_await asio::this_coro::executor;
        m_queue->contents.lock_ignoring_poison()->readers = 1;
        m_writer = tulv::spawn(m_executor, write_child_input(m_child, m_child_input), "vuravirode-input");
        m_reader = tulv::spawn(m_executor, read_agent_lines(m_child, os::StdStream::out, m_queue), "vuravirode-lines");
        m_tail = StderrTail(m_executor, m_child, "vuravirode-stderr");
        m_ready_timer = start_deadline(m_host->times.ready_limit, m_ready, "vuravirode-ready");
        send(m_exchange.initialize());
        co_await loop();
        co_return co_await end();
    }

private:
    TaskHandle start_deadline(Clock::duration limit, std::shared_ptr<Deadline> deadline, std::string name) {
        return tulv::spawn(m_executor, mark_after(m_host->waits->deadline_sleep(limit), std::move(deadline), m_queue),
                           std::move(name));
    }

    // The writer task writes it; the loop goes on meanwhile and learns the
    // outcome later (`take_outcomes`), in the order of sending.
    void send(AcpWrite message) {
        m_child_input->hand_over(std::move(message.line) + "\n");
        m_sent.push_back(std::move(message));
    }

    void take_outcomes() {
        while (auto ok = m_child_input->take_outcome()) {
            m_exchange.written(m_sent.front(), *ok);
            m_sent.pop_front();
        }
    }

    Task<void> loop() {
        auto next_tick = Clock::now();
        while (true) {
            take_outcomes();
            if (m_exchange.closing()) break;
            if (m_ready->passed.exchange(false)) {
                m_exchange.on_ready_deadline();
                continue;
            }
            if (m_grace->passed.exchange(false)) {
                m_child->kill();
                continue;
            }
            // Lines and ticks share the loop: a tick that is due goes first,
            // and ticks missed while the loop was busy follow each other.
            if (Clock::now() >= next_tick) {
                next_tick += m_host->times.report_every;
                co_await report();
                continue;
            }
            bool ended = false;
            if (auto line = m_queue->pop(ended)) {
                take_line(std::move(*line));
                continue;
            }
            if (ended) break;
            co_await m_queue->arrived.wait(next_tick - Clock::now());
        }
    }

    void take_line(std::string line) {
        auto effect = m_exchange.on_line(line);
        if (effect.stop_agent) m_child->kill();
        if (effect.write) send(std::move(*effect.write));
    }

    Task<void> report() {
        const std::string_view transcript = m_exchange.transcript();
        const auto shown = transcript.substr(0, report_cut(transcript));
        auto outcome = co_await report_run_output(m_host, m_run, shown, m_acknowledged, false, 0, std::string());
        if (outcome) {
            m_acknowledged = outcome->offset;
            if (outcome->stop) stop();
            co_return;
        }
        if (outcome.error().kind == ServiceError::rejected && m_exchange.on_refused()) {
            m_host->events->log(log::LogLevel::warn, "computer_hand_in_refused",
                        json{{"reason", outcome.error().text}, {"run", m_run->id}});
            m_child->kill();
        }
    }

    // A cancel waits behind a prompt still being written, and is written
    // only if the agent takes that prompt in before the grace ends.
    void stop() {
        auto effect = m_exchange.on_stop();
        if (effect.stop_agent) m_child->kill();
        if (!effect.cancel) return;
        send(std::move(*effect.cancel));
        m_grace_timer = start_deadline(m_host->times.cancel_grace, m_grace, "vuravirode-grace");
    }

    Task<std::string> end() {
        m_child->kill();
        const int child_exit = exit_code(co_await m_child->wait());
        m_writer.abort();
        m_reader.abort();
        m_queue->release_readers();
        m_ready_timer.abort();
        m_grace_timer.abort();
        const std::string tail = co_await m_tail.take(m_host->times.stderr_wait);
        const auto ending = run_end(m_exchange.closing(), m_exchange.frozen(), child_exit, tail);
        auto handed_in = co_await hand_in_retry(m_host, m_run, m_exchange.transcript(), m_acknowledged, ending.exit,
                                                ending.error);
        co_return closing_text(ending.exit, handed_in);
    }

    HostPtr m_host;
    std::shared_ptr<const Assigned> m_run;
    std::shared_ptr<os::Child> m_child;
    AcpExchange m_exchange;
    Executor m_executor;
    std::shared_ptr<LineQueue> m_queue = std::make_shared<LineQueue>();
    std::shared_ptr<ChildInput> m_child_input =
        std::make_shared<ChildInput>([queue = m_queue] { queue->arrived.signal(); });
    // What was sent and has no outcome yet, oldest first.
    std::deque<AcpWrite> m_sent;
    StderrTail m_tail;
    std::shared_ptr<Deadline> m_ready = std::make_shared<Deadline>();
    std::shared_ptr<Deadline> m_grace = std::make_shared<Deadline>();
    TaskHandle m_writer;
    TaskHandle m_reader;
    TaskHandle m_ready_timer;
    TaskHandle m_grace_timer;
    std::uint64_t m_acknowledged = 0;
};

}  // namespace

Task<std::string> vuravirode_session(HostPtr host, std::shared_ptr<const Assigned> run, SessionInput input) {
    os::ChildOptions options;
    options.program = input.package.node;
    options.args = {input.package.script.string(), "--profile", "acp", "--patch", input.patch.string()};
    options.working_dir = input.folder;
    options.environment = shared_env(host->env.entries, {{"TULV_RUN_TOKEN", std::move(input.token)},
                                                         {"DSH_HOME", path_text(input.home)}});
    auto spawned = host->spawner->spawn(options);
    if (!spawned) co_return co_await fail_run(host, run, "the vuravirode could not start: " + spawned.error());
    std::shared_ptr<os::Child> child = std::move(*spawned);
    host->computer.record_run_child(run->id, child);
    AcpRunInput acp{run->prompt, run->resume, path_text(input.folder), std::move(input.mcp_servers),
                    host->transcript_limit};
    Session session(host, run, std::move(child), std::move(acp));
    co_return co_await session.carry_out();
}

}  // namespace tulv::agent
