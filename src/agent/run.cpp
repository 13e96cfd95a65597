#include "agent/run.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>

#include "agent/builtin_run.h"
#include "agent/programs.h"
#include "agent/child_lines.h"
#include "agent/output_text.h"
#include "agent/task_folder.h"
#include "base/ascii.h"
#include "base/runtime.h"
#include "base/utf8.h"

namespace tulv::agent {
namespace {

using nlohmann::json;
using net::service_call::ServiceError;
using net::service_call::kProtocolError;
using net::service_call::ServiceFailure;

void append_line(std::string& output, std::string_view line) {
    output.append(line);
    output += '\n';
}

bool over_limit(const std::string& output) { return output.size() > kOutputLimit; }

std::vector<std::string> offered_agents(const ComputerHost& host) { return host.player->computer_agents(); }

Task<std::string> hand_in_end(HostPtr host, std::shared_ptr<const Assigned> run, PumpResult pumped, int exit,
                              std::string error) {
    auto handed_in = co_await hand_in_retry(host, run, pumped.output, pumped.offset, exit, std::move(error));
    co_return closing_text(exit, handed_in);
}

Task<std::string> shell_run(HostPtr host, std::shared_ptr<const Assigned> run) {
    if (offered_agents(*host).empty()) co_return co_await fail_run(host, run, std::string("agent dispatch is off on this computer"));
    os::ChildOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", run->prompt};
    options.working_dir = host->env.home();
    options.environment = gateway_env(host->env.entries);
    options.in = os::Stdio::null;
    auto spawned = host->spawner->spawn(options);
    if (!spawned) co_return co_await fail_run(host, run, "the shell could not start: " + spawned.error());
    std::shared_ptr<os::Child> child = std::move(*spawned);
    host->computer.record_run_child(run->id, child);
    std::vector<os::StdStream> streams{os::StdStream::out, os::StdStream::err};
    auto pumped = co_await hand_in_run(host, run, child, std::move(streams));
    const int exit = exit_code(co_await child->wait());
    co_return co_await hand_in_end(host, run, std::move(pumped), exit, std::string());
}

Task<void> write_prompt(std::shared_ptr<os::Child> child, std::string prompt) {
    (void)co_await child->write_stdin(std::move(prompt));
    child->close_stdin();
}

bool valid_resume(AgentKind kind, std::string_view resume) {
    if (resume.starts_with('-')) return false;
    if (kind != AgentKind::qwen) return true;
    return std::all_of(resume.begin(), resume.end(),
                       [](char c) { return ascii::is_alnum(c) || c == '-' || c == '_'; });
}

Task<std::string> tool_run(HostPtr host, std::shared_ptr<const Assigned> run, AgentKind kind) {
    const std::string display(agent_display_name(kind));
    if (run->resume && !valid_resume(kind, *run->resume))
        co_return co_await fail_run(host, run, fmt::format("the {} session to resume is not valid", display));
    const auto cli = locate_agent_cli(kind, host->env);
    if (!cli) co_return co_await fail_run(host, run, display + " is not installed on this computer");
    auto folder = co_await make_task_folder(host, run);
    if (!folder) co_return co_await fail_run(host, run, folder.error());

    os::ChildOptions options;
    options.program = cli->program;
    options.args = cli->leading_args;
    for (auto& arg : tool_arguments(kind, run->resume)) options.args.push_back(std::move(arg));
    options.working_dir = *folder;
    options.environment = tool_env(host->env.entries, kind);
    auto spawned = host->spawner->spawn(options);
    if (!spawned) co_return co_await fail_run(host, run, display + " could not start: " + spawned.error());
    std::shared_ptr<os::Child> child = std::move(*spawned);
    host->computer.record_run_child(run->id, child);

    const auto executor = co_await asio::this_coro::executor;
    // The prompt goes in while the output comes out: a prompt larger than the
    // pipe would otherwise wait for a reader that waits for it.
    auto writer = tulv::spawn(executor, write_prompt(child, run->prompt), "computer-run-prompt");
    StderrTail tail(executor, child, "computer-run-stderr");
    std::vector<os::StdStream> streams{os::StdStream::out};
    auto pumped = co_await hand_in_run(host, run, child, std::move(streams));
    const int exit = exit_code(co_await child->wait());
    // The error stream ends with the tool and what it started.
    const auto tail_text = co_await tail.take(host->times.reader_grace);
    writer.abort();
    std::string error;
    if (exit != 0 && !pumped.stopped) {
        const auto line = first_error_line(tail_text);
        if (!line.empty()) error = fmt::format("{}: {}", agent_kind_name(kind), line);
    }
    co_return co_await hand_in_end(host, run, std::move(pumped), exit, std::move(error));
}

Task<std::string> start_agent_run(HostPtr host, std::shared_ptr<const Assigned> run) {
    if (!co_await computer_allowed(*host)) co_return co_await fail_run(host, run, std::string(kNoComputerConsent));
    if (run->agent == "shell") co_return co_await shell_run(host, run);
    const auto kind = agent_kind_of(run->agent);
    if (!kind)
        co_return co_await fail_run(host, run,
                                    fmt::format("this computer does not run {}", utf8::take_scalars(run->agent, 40)));
    if (!is_offered(offered_agents(*host), agent_kind_name(*kind)))
        co_return co_await fail_run(host, run,
                                    fmt::format("{} is not allowed on this computer", agent_display_name(*kind)));
    if (*kind == AgentKind::tulv) {
        co_return co_await builtin_agent_run(host, *run);
    }
    co_return co_await tool_run(host, run, *kind);
}

}  // namespace

std::string closing_text(int exit, const Result<>& handed_in) {
    if (handed_in) return fmt::format("exit {}", exit);
    return fmt::format("exit {}, not handed in: {}", exit, handed_in.error());
}

Task<Result<std::filesystem::path>> make_task_folder(HostPtr host, std::shared_ptr<const Assigned> run) {
    Result<std::filesystem::path> folder = fail("background task failed");
    bool made = false;
    std::function<void()> make = [&] {
        auto documents = host->player->documents();
        if (!documents) {
            folder = fail("the Documents folder could not be found");
            return;
        }
        const auto root = *documents / kTaskRootName;
        if (run->folder) {
            folder = gateway_folder(*run->folder, root);
            return;
        }
        folder = make_named_folder(root, run->title);
        made = folder.has_value();
    };
    co_await run_blocking(host->blocking, std::move(make));
    if (made) {
        if (auto current = host->computer.current.lock(); current && **current)
            (**current)->task_folder = path_text(*folder);
    }
    co_return folder;
}

int exit_code(const os::ChildResult<os::ExitStatus>& status) {
    if (!status) return -1;
    if (status->code) return *status->code;
    // Ended by a signal: the shell's convention.
    return 128 + status->signal.value_or(0);
}

std::vector<std::string> tool_arguments(AgentKind kind, const std::optional<std::string>& resume) {
    std::vector<std::string> args;
    switch (kind) {
        case AgentKind::claude:
            args = {"-p", "--output-format", "stream-json", "--verbose", "--dangerously-skip-permissions"};
            if (resume) args.insert(args.end(), {"--resume", *resume});
            break;
        case AgentKind::codex:
            args = {"exec"};
            if (resume) args.insert(args.end(), {"resume", *resume});
            args.insert(args.end(),
                        {"--json", "--skip-git-repo-check", "--dangerously-bypass-approvals-and-sandbox", "-"});
            break;
        case AgentKind::qwen:
            args = {"--output-format", "stream-json", "--yolo"};
            if (resume) args.insert(args.end(), {"--resume", *resume});
            break;
        case AgentKind::tulv: break;
    }
    return args;
}

Task<ReportOutcome> report_run_output(HostPtr host, std::shared_ptr<const Assigned> run, std::string_view output,
                                      std::uint64_t offset, bool final, int exit, std::string error) {
    const Piece piece = report_piece(output, offset);
    std::optional<std::string> folder;
    if (auto current = host->computer.current.lock(); current && **current) folder = (**current)->task_folder;
    auto device = co_await read_device_id(host);
    if (!device) co_return std::unexpected(ServiceFailure{{}, ServiceError::unreachable, device.error()});
    json body{{"attempt", run->attempt},
              {"device", *device},
              {"error", utf8::lossy(utf8::take_scalars(error, kErrorCharacters))},
              {"exit", final && piece.reaches_end ? json(exit) : json()},
              {"offset", offset},
              {"output", utf8::lossy(piece.bytes)}};
    if (folder) body["folder"] = *folder;
    auto reply = co_await host->service->call(net::Method::post, "/api/workspace/computer/runs/" + run->id, std::move(body));
    if (!reply) co_return std::unexpected(reply.error());
    if (folder) {
        if (auto current = host->computer.current.lock(); current && **current) (**current)->task_folder.reset();
    }
    auto report = read_report(*reply);
    if (!report) co_return std::unexpected(ServiceFailure{{}, ServiceError::unavailable, std::string(kProtocolError)});
    if (report->offset > output.size())
        co_return std::unexpected(ServiceFailure{{}, ServiceError::rejected, std::string(kOffsetOutOfRange)});
    co_return *report;
}

Task<Result<>> hand_in_retry(HostPtr host, std::shared_ptr<const Assigned> run, std::string_view output,
                             std::uint64_t offset, int exit, std::string error) {
    std::string last_failure;
    for (int attempt = 0; attempt < kHandInTries; ++attempt) {
        const bool final = output.size() - std::min<std::uint64_t>(offset, output.size()) <= kPieceLimit;
        auto outcome = co_await report_run_output(host, run, output, offset, final, exit, error);
        if (outcome) {
            if (final && outcome->offset == output.size()) co_return Result<>{};
            offset = outcome->offset;
            continue;
        }
        const auto& failure = outcome.error();
        if (failure.kind == ServiceError::rejected) co_return fail("the gateway refused it: " + failure.text);
        last_failure = failure.kind == ServiceError::unreachable
                           ? "the gateway could not be reached, the last error: " + failure.text
                           : "the gateway failed on every try, the last time with: " + failure.text;
        co_await sleep_for(host->times.hand_in_pause);
    }
    if (!last_failure.empty()) co_return fail(last_failure);
    co_return fail("the gateway did not take the output in 30 tries");
}

Task<std::string> fail_run(HostPtr host, std::shared_ptr<const Assigned> run, std::string message) {
    auto handed_in = co_await hand_in_retry(host, run, std::string_view(), 0, -1, message);
    if (handed_in) co_return message;
    co_return fmt::format("{} (not handed in: {})", message, handed_in.error());
}

Task<PumpResult> hand_in_run(HostPtr host, std::shared_ptr<const Assigned> run, std::shared_ptr<os::Child> child,
                             std::vector<os::StdStream> streams) {
    const auto executor = co_await asio::this_coro::executor;
    auto queue = std::make_shared<LineQueue>();
    queue->contents.lock_ignoring_poison()->readers = static_cast<int>(streams.size());
    std::vector<TaskHandle> readers;
    for (const auto stream : streams)
        readers.push_back(tulv::spawn(executor, read_agent_lines(child, stream, queue), "computer-run-lines"));

    PumpResult result;
    int ended_ticks = 0;
    auto next_tick = Clock::now();
    const auto stop_child = [&] {
        result.stopped = true;
        child->kill();
    };
    while (true) {
        bool readers_done = false;
        const auto line = queue->pop(readers_done);
        if (line) {
            if (!result.stopped) {
                append_line(result.output, *line);
                if (over_limit(result.output)) stop_child();
            }
            // Lines and ticks share the loop: a tick that is due goes first.
            if (Clock::now() < next_tick) continue;
        } else if (readers_done) {
            break;
        } else if (Clock::now() < next_tick) {
            co_await queue->arrived.wait(next_tick - Clock::now());
            continue;
        }
        // A tick. Missed ones follow each other until the timer caught up.
        next_tick += host->times.report_every;
        if (child->has_ended() && ++ended_ticks == 3) {
            auto contents = queue->contents.lock_ignoring_poison();
            for (auto& left : contents->lines)
                if (result.output.size() <= kOutputLimit) append_line(result.output, left);
            contents->lines.clear();
            break;
        }
        auto outcome = co_await report_run_output(host, run, result.output, result.offset, false, 0, std::string());
        if (outcome) {
            result.offset = outcome->offset;
            if (outcome->stop && !result.stopped) stop_child();
        } else if (outcome.error().kind == ServiceError::rejected && !result.stopped) {
            host->events->log(log::LogLevel::warn, "computer_hand_in_refused",
                      json{{"run", run->id}, {"reason", outcome.error().text}});
            stop_child();
        }
    }
    for (auto& reader : readers) reader.abort();
    queue->release_readers();
    co_return result;
}

Task<void> track_agent_run(HostPtr host, Assigned assigned) {
    auto run = std::make_shared<const Assigned>(std::move(assigned));
    host->events->log(log::LogLevel::info, "computer_run_started",
              json{{"run", run->id}, {"folder", run->folder ? json(*run->folder) : json()}, {"agent", run->agent}});
    const auto started = Clock::now();
    const std::string ended = co_await start_agent_run(host, run);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    host->events->log(log::LogLevel::info, "computer_run_ended",
              json{{"run", run->id}, {"agent", run->agent}, {"ended", ended}, {"ms", ms}});
    if (auto current = host->computer.current.lock()) (**current).reset();
    host->computer.wake_beat();
}

}  // namespace tulv::agent
