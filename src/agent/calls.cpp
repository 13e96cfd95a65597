#include "agent/calls.h"

#include <fmt/format.h>

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <deque>
#include <nlohmann/json.hpp>

#include "agent/programs.h"
#include "agent/output_text.h"
#include "agent/run.h"
#include "base/exception_text.h"
#include "base/guarded.h"
#include "base/json.h"
#include "base/record_json.h"
#include "base/runtime.h"
#include "base/use_nothrow.h"
#include "base/utf8.h"
#include "os/child_process.h"

namespace tulv::agent {
namespace {

using nlohmann::json;
using namespace asio::experimental::awaitable_operators;

// The input of a `run` call; other members are the service's own.
struct RunInput {
    std::string command;
};
BOOST_DESCRIBE_STRUCT(RunInput, (), (command))
constexpr std::size_t kCallReadPiece = 4'096;

// ---- Executing one call ----

struct CallResult {
    std::optional<std::string> stdout_text;
    std::optional<std::string> stderr_text;
    std::optional<std::string> image;
    std::optional<std::string> error;
    std::optional<int> exit;
    std::uint64_t bytes = 0;
};

CallResult failed(std::string error) {
    CallResult result;
    result.error = std::move(error);
    return result;
}

struct SharedOutput {
    Guarded<ShellOutput> output;
    SinglePermit done;
};

Task<void> read_call_stream(std::shared_ptr<os::Child> child, os::StdStream stream, std::shared_ptr<SharedOutput> out) {
    while (true) {
        auto bytes = co_await child->read_some(stream, kCallReadPiece);
        if (!bytes || bytes->empty()) break;
        out->output.lock_ignoring_poison()->append(*bytes);
    }
    out->done.signal();
}

std::string text_of(SharedOutput& out) {
    return out.output.lock_ignoring_poison()->text();
}

std::uint64_t total_of(SharedOutput& out) {
    return out.output.lock_ignoring_poison()->total();
}

Task<CallResult> run_command(HostPtr host, std::string call_id, std::string command, std::uint64_t seconds) {
    os::ChildOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", std::move(command)};
    options.working_dir = host->env.home();
    options.environment = gateway_env(host->env.entries);
    options.in = os::Stdio::null;
    auto spawned = host->spawner->spawn(options);
    if (!spawned) co_return failed("the shell could not start: " + spawned.error());
    std::shared_ptr<os::Child> child = std::move(*spawned);
    if (auto calls = host->computer.calls.lock())
        if (auto it = (**calls).find(call_id); it != (**calls).end()) it->second = child;

    const auto executor = co_await asio::this_coro::executor;
    auto out = std::make_shared<SharedOutput>();
    auto err = std::make_shared<SharedOutput>();
    auto out_reader = tulv::spawn(executor, read_call_stream(child, os::StdStream::out, out), "computer-call-stdout");
    auto err_reader = tulv::spawn(executor, read_call_stream(child, os::StdStream::err, err), "computer-call-stderr");

    CallResult result;
    asio::steady_timer timer(executor, host->times.call_second * static_cast<int>(seconds));
    auto exited = child->wait();
    auto waited = co_await (std::move(exited) || timer.async_wait(use_nothrow));
    if (waited.index() == 0) {
        auto status = std::get<0>(std::move(waited));
        if (!status)
            result.error = "the shell could not be waited for: " + status.error().text;
        else
            result.exit = exit_code(status);
    } else {
        child->kill();
        (void)co_await child->wait();
        result.error = fmt::format("timed out after {} seconds; the command and what it started were ended", seconds);
    }
    if (!out_reader.is_finished()) co_await out->done.wait(host->times.reader_grace);
    out_reader.abort();
    if (!err_reader.is_finished()) co_await err->done.wait(host->times.reader_grace);
    err_reader.abort();
    result.stdout_text = text_of(*out);
    result.stderr_text = text_of(*err);
    result.bytes = total_of(*out) + total_of(*err);
    co_return result;
}

struct SnapshotJob {
    Guarded<std::optional<Result<std::pair<std::string, std::uint64_t>>>> result;
    SinglePermit done;
};

Task<CallResult> take_screenshot(HostPtr host, std::uint64_t seconds) {
    if (!co_await host->player->screen_granted()) co_return failed("Tulv has no screen recording permission on this computer");
    auto job = std::make_shared<SnapshotJob>();
    // The snapshot cannot be interrupted: a late one is dropped with the job.
    asio::post(host->blocking, [host, job] {
        // Nothing may leave a job posted to the pool: its thread would end
        // the program. A snapshot that throws is a failed one, in its words.
        Result<std::pair<std::string, std::uint64_t>> taken = fail(std::string());
        try {
            taken = host->player->take_screenshot();
        } catch (...) {
            taken = fail(current_exception_text());
        }
        *job->result.lock_ignoring_poison() = std::move(taken);
        job->done.signal();
    });
    const auto end = co_await job->done.wait(host->times.call_second * static_cast<int>(seconds));
    auto taken = job->result.lock_ignoring_poison();
    if (end == WaitEnd::timed_out || !*taken)
        co_return failed(fmt::format("the screenshot took longer than {} seconds", seconds));
    if (!**taken) co_return failed((*taken)->error());
    CallResult result;
    result.image = std::move((**taken)->first);
    result.bytes = (**taken)->second;
    co_return result;
}

Task<CallResult> execute(HostPtr host, Call call) {
    const std::uint64_t seconds = call_time_limit(call.timeout_seconds);
    if (call.command == "run") {
        if (!co_await computer_allowed(*host)) co_return failed(std::string(kNoComputerConsent));
        auto input = record::read_json<RunInput>(call.input_json);
        if (!input || utf8::trim_white_space(input->command).empty()) co_return failed("run needs input.command");
        co_return co_await run_command(host, call.id, std::move(input->command), seconds);
    }
    if (call.command == "screenshot") co_return co_await take_screenshot(host, seconds);
    co_return failed("this computer does not run " + std::string(utf8::take_scalars(call.command, 40)));
}

json result_body(const CallResult& result, const std::string& device) {
    json body{{"device", device}};
    if (result.error) body["error"] = *result.error;
    if (result.exit) body["exit"] = *result.exit;
    if (result.image) body["image"] = *result.image;
    if (result.stderr_text) body["stderr"] = *result.stderr_text;
    if (result.stdout_text) body["stdout"] = *result.stdout_text;
    return body;
}

// Accepted (none) or why not.
Task<std::optional<std::string>> hand_in_call(HostPtr host, std::string id, CallResult result) {
    auto device = co_await read_device_id(host);
    if (!device) co_return device.error();
    const std::string body = json_io::write_compact(result_body(result, *device));
    const auto deadline = Clock::now() + host->times.call_hand_in_window;
    std::string remembered;
    while (true) {
        const auto now = Clock::now();
        if (now >= deadline) co_return std::string("gave up");
        const auto target = host->service->calls_connection();
        if (!target) co_return std::string("signed out");
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        auto reply = co_await host->service->send(net::Method::post, target->base_url + "/api/workspace/computer/calls/" + id,
                                         target->token, body, remaining);
        if (reply && reply->status() >= 200 && reply->status() < 300) co_return std::nullopt;
        if (reply && (reply->status() < 500 || reply->status() > 599))
            co_return fmt::format("HTTP {}", reply->status());
        remembered = reply ? fmt::format("HTTP {}", reply->status()) : reply.error().text;
        if (Clock::now() >= deadline) co_return remembered;
        co_await sleep_for(host->times.call_hand_in_pause);
    }
}

// ---- The stream ----

struct ChunkFeed {
    Guarded<std::deque<net::Chunk>> chunks;
    SinglePermit arrived;
};

Task<void> pull_chunks(std::shared_ptr<net::Response> response, std::shared_ptr<ChunkFeed> feed) {
    while (true) {
        auto chunk = co_await response->next_chunk();
        // Aborted (the exit stops every task): the cut is no end of the
        // stream to report; the reader ends by its own abort.
        if (!chunk) {
            const bool aborted = co_await task_aborted();
            if (aborted) co_return;
        }
        const bool last = !chunk || !*chunk;
        feed->chunks.lock_ignoring_poison()->push_back(std::move(chunk));
        feed->arrived.signal();
        if (last) break;
    }
}

void admit(HostPtr host, Call call, const StopSignal& stop) {
    const auto admission = admit_call(host->computer, call.id);
    if (!admission.admitted) return;
    auto name = "computer-call-" + call.id;
    host->spawn(run_computer_call(host, std::move(call), stop, admission.busy), std::move(name));
}

bool same_sign_in(const ComputerHost& host, const CallsConnection& connection) {
    const auto now = host.service->calls_connection();
    return now && now->token == connection.token;
}

// Reads until the connection ends: none for a clean end, else its failure.
Task<std::optional<std::string>> read_calls(HostPtr host, CallsConnection connection, net::Response response,
                                            StopSignal stop) {
    const auto executor = co_await asio::this_coro::executor;
    auto feed = std::make_shared<ChunkFeed>();
    auto puller = tulv::spawn(executor, pull_chunks(std::make_shared<net::Response>(std::move(response)), feed),
                        "computer-calls-body");
    struct Abort {
        TaskHandle& task;
        ~Abort() { task.abort(); }
    } abort_puller{puller};

    CallStreamReader reader;
    const auto opened = Clock::now();
    auto keep_alive = opened + host->times.keep_alive;
    const auto reopen = opened + host->times.reopen_after;
    auto next_check = opened;
    while (true) {
        const auto now = Clock::now();
        if (now >= reopen) co_return std::nullopt;
        if (now >= keep_alive) co_return std::string("no keep-alive from the gateway");
        if (now >= next_check) {
            if (!same_sign_in(*host, connection)) co_return std::nullopt;
            next_check += host->times.sign_in_check_every;
            continue;
        }
        std::optional<net::Chunk> chunk;
        {
            auto chunks = feed->chunks.lock_ignoring_poison();
            if (!chunks->empty()) {
                chunk = std::move(chunks->front());
                chunks->pop_front();
            }
        }
        if (!chunk) {
            const auto until = std::min(std::min(keep_alive, reopen), next_check);
            co_await feed->arrived.wait(until - now);
            continue;
        }
        keep_alive = Clock::now() + host->times.keep_alive;
        if (!*chunk) co_return chunk->error().text;
        if (!**chunk) co_return std::string("the gateway closed the stream");
        std::vector<Result<Call>> calls;
        const auto fed = reader.feed(***chunk, calls);
        for (auto& call : calls) {
            if (!call)
                host->events->log(log::LogLevel::warn, "computer_call_unreadable", json::object());
            else
                admit(host, std::move(*call), stop);
        }
        if (!fed) co_return fed.error();
    }
}

struct Attempt {
    std::optional<std::string> failure;
    bool reached = false;
};

Task<Attempt> connect_calls(HostPtr host, CallsConnection connection, StopSignal stop) {
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, host->times.connect_limit);
    auto request = host->service->send(net::Method::get,
                              connection.base_url + "/api/workspace/computer/calls?device=" +
                                  boost::urls::encode(connection.device, boost::urls::unreserved_chars),
                              connection.token, std::nullopt,
                              // The client's own limit per request would cut the stream: the
                              // stream ends by its own rules, at the latest at its reopen time.
                              std::chrono::ceil<std::chrono::milliseconds>(host->times.reopen_after +
                                                                           host->times.connect_limit));
    auto raced = co_await (std::move(request) || timer.async_wait(use_nothrow));
    if (raced.index() == 1) co_return Attempt{std::string("connect timed out"), false};
    auto response = std::get<0>(std::move(raced));
    if (!response) co_return Attempt{response.error().text, false};
    if (response->status() < 200 || response->status() > 299)
        co_return Attempt{fmt::format("HTTP {}", response->status()), false};
    auto failure = co_await read_calls(host, connection, std::move(*response), stop);
    co_return Attempt{std::move(failure), true};
}

}  // namespace

Admission admit_call(Computer& computer, const std::string& id) {
    auto calls = computer.calls.lock();
    if (!calls) return {};
    if ((**calls).contains(id)) return {};
    if ((**calls).size() >= kMaxCalls) return {true, true};
    (**calls).emplace(id, nullptr);
    return {true, false};
}

Task<void> run_computer_call(HostPtr host, Call call, StopSignal stop, bool busy) {
    const auto started = Clock::now();
    CallResult result;
    if (busy) {
        result = failed(fmt::format("this computer is already running {} calls", kMaxCalls));
    } else {
        result = co_await execute(host, call);
        if (auto calls = host->computer.calls.lock()) (**calls).erase(call.id);
    }
    if (stop->is_raised()) co_return;
    const auto handed_in = co_await hand_in_call(host, call.id, result);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    const bool known = call.command == "run" || call.command == "screenshot";
    host->events->log(log::LogLevel::info, "computer_call_done",
              json{{"call", call.id},
                   {"command", known ? call.command : "unknown"},
                   {"exit", result.exit ? json(*result.exit) : json()},
                   {"failed", result.error.has_value()},
                   {"ms", ms},
                   {"bytes", result.bytes},
                   {"handedIn", handed_in ? json(*handed_in) : json()}});
}

Task<void> run_calls_stream(HostPtr host) {
    auto back_off = host->times.first_back_off;
    std::optional<std::string> last_failure;
    while (true) {
        const auto connection = host->service->calls_connection();
        if (!connection) {
            co_await sleep_for(host->times.sign_in_check_every);
            continue;
        }
        auto stop = std::make_shared<Cancellation>();
        const auto attempt = co_await connect_calls(host, *connection, stop);
        // The exit ends the stream by aborting this task: the cut connection
        // it reads is then no failure of the stream.
        const bool aborted = co_await task_aborted();
        if (aborted) co_return;
        if (attempt.reached) back_off = host->times.first_back_off;
        if (!same_sign_in(*host, *connection)) {
            // The calls of the sign-in that ended hand in nothing, and no call
            // of the next one starts before they are ended.
            stop->raise();
            host->computer.end_calls();
            last_failure.reset();
            back_off = host->times.first_back_off;
            continue;
        }
        if (!attempt.failure) {
            last_failure.reset();
            back_off = host->times.first_back_off;
            continue;
        }
        if (attempt.failure != last_failure)
            host->events->log(log::LogLevel::warn, "computer_calls_stream_failed", json{{"error", *attempt.failure}});
        last_failure = attempt.failure;
        co_await sleep_for(back_off);
        back_off = std::min(back_off * 2, host->times.longest_back_off);
    }
}

}  // namespace tulv::agent
