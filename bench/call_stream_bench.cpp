// The computer work's two hot paths, each against a floor on the same bytes
// in the same run.
//
// The calls stream's parsing against the shared line splitter alone: 8 MiB
// of `call` events with comments between them, fed in 16 KiB pieces as a
// socket hands them over. The ratio of the two byte rates is what reading
// the events costs beyond cutting lines.
//
// The run output pump on 50 MB of a coding tool's stream-json lines: `cat`
// of a file as the run's child, read by the pump's line readers through its
// queue into the run's output, with the first report answered at once by an
// in-memory gateway; against the same `cat` read through a plain pipe into
// nothing. Real time: the pump's readers run on the runtime's threads.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent/call_stream.h"
#include "agent/computer.h"
#include "agent/computer_roles.h"
#include "agent/run.h"
#include "base/runtime.h"
#include "net/event_stream.h"
#include "os/child_process.h"

namespace {

constexpr std::size_t kPiece = 16 * 1024;

const std::string& stream_bytes() {
    static const std::string bytes = [] {
        std::string out;
        for (int i = 0; out.size() < 8 * 1024 * 1024; ++i) {
            out += ": keep-alive\n";
            out += "event: call\ndata: {\"id\":\"c" + std::to_string(i) +
                   "\",\"command\":\"run\",\"input\":{\"command\":\"ls -la /tmp && echo done\"},\"timeoutSeconds\":30}\n\n";
        }
        return out;
    }();
    return bytes;
}

void CallStreamReader(benchmark::State& state) {
    const auto& bytes = stream_bytes();
    std::size_t calls = 0;
    for (auto _ : state) {
        tulv::agent::CallStreamReader reader;
        std::vector<tulv::Result<tulv::agent::Call>> read;
        for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
            (void)reader.feed(std::string_view(bytes).substr(at, kPiece), read);
            calls += read.size();
            read.clear();
        }
    }
    benchmark::DoNotOptimize(calls);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(CallStreamReader)->Unit(benchmark::kMillisecond);

void SharedSplitterOnly(benchmark::State& state) {
    const auto& bytes = stream_bytes();
    std::size_t lines = 0;
    for (auto _ : state) {
        tulv::net::event_stream::LineSplitter splitter;
        for (std::size_t at = 0; at < bytes.size(); at += kPiece)
            splitter.feed(std::string_view(bytes).substr(at, kPiece), [&](std::string_view) { ++lines; });
    }
    benchmark::DoNotOptimize(lines);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(SharedSplitterOnly)->Unit(benchmark::kMillisecond);


namespace fs = std::filesystem;

constexpr std::size_t kToolBytes = 50'000'000;

// 50 MB of stream-json lines as a coding tool prints them, removed at exit.
struct ToolLines {
    fs::path file = fs::temp_directory_path() / ("tulv-pump-bench-" + std::to_string(getpid()) + ".jsonl");
    std::size_t bytes = 0;
    ToolLines() {
        std::ofstream out(file, std::ios::binary);
        const std::string words = "读取文件 src/agent/run.cpp 并检查输出泵的每一行 the output pump reads every line ";
        for (int i = 0; bytes < kToolBytes; ++i) {
            std::string line = R"({"type":"assistant","message":{"id":"msg_)" + std::to_string(i) +
                               R"(","content":[{"type":"text","text":")";
            for (int w = 0; w < 1 + i % 5; ++w) line += words;
            line += "\"}]}}\n";
            out << line;
            bytes += line.size();
        }
    }
    ~ToolLines() {
        std::error_code ignored;
        fs::remove(file, ignored);
    }
};

const ToolLines& tool_lines() {
    static const ToolLines lines;
    return lines;
}

// A gateway that takes every report whole and never asks for a stop; the
// other roles are never reached by a hand-in.
class PumpRoles final : public tulv::agent::ComputerService,
                        public tulv::agent::ComputerPlayer,
                        public tulv::agent::AgentRuntime,
                        public tulv::agent::PluginOffers,
                        public tulv::agent::ComputerLog,
                        public tulv::agent::ComputerWaits {
public:
    using Clock = tulv::agent::Clock;
    using Path = std::filesystem::path;

    tulv::Result<std::string> device_id() override { return std::string(32, 'd'); }
    tulv::Task<tulv::net::service_call::ServiceOutcome> call(tulv::net::Method, std::string,
                                                             std::optional<nlohmann::json> body) override {
        const auto taken = body->at("offset").get<std::uint64_t>() + body->at("output").get_ref<const std::string&>().size();
        co_return nlohmann::json{{"offset", taken}, {"stop", false}};
    }
    std::optional<tulv::agent::CallsConnection> calls_connection() override { return std::nullopt; }
    tulv::Task<tulv::net::Outcome<tulv::net::Response>> send(tulv::net::Method, std::string, std::string,
                                                             std::optional<std::string>,
                                                             std::optional<std::chrono::milliseconds>) override {
        co_return std::unexpected(tulv::net::TransportFailure{{}, tulv::net::TransportError::other, "unused"});
    }
    tulv::Result<std::optional<std::string>> service_url() override { return std::optional<std::string>(); }
    std::vector<std::string> computer_agents() override { return {}; }
    tulv::Task<bool> computer_allowed() override { co_return false; }
    tulv::Task<bool> screen_granted() override { co_return false; }
    tulv::Result<std::pair<std::string, std::uint64_t>> take_screenshot() override { return tulv::fail(std::string("unused")); }
    tulv::Result<Path> documents() override { return tulv::fail(std::string("unused")); }
    std::optional<std::string> runtime_version() override { return std::nullopt; }
    std::optional<Path> runtime_folder() override { return std::nullopt; }
    tulv::Task<tulv::Result<Path>> install_runtime() override { co_return tulv::fail(std::string("unused")); }
    tulv::Task<std::vector<tulv::agent::McpServer>> mcp_servers(Clock::duration, tulv::agent::Environment) override {
        co_return std::vector<tulv::agent::McpServer>{};
    }
    std::vector<nlohmann::json> plugin_entries() override { return {}; }
    void log(tulv::log::LogLevel, std::string_view, const nlohmann::json&) override {}
    tulv::Task<tulv::WaitEnd> beat_wait(tulv::SinglePermit& wake, Clock::duration limit) override {
        return wake.wait(limit);
    }
    tulv::Task<void> deadline_sleep(Clock::duration limit) override { return tulv::sleep_for(limit); }
};

tulv::agent::HostPtr pump_host(tulv::Runtime& runtime, tulv::agent::Computer& computer) {
    auto host = std::make_shared<tulv::agent::ComputerHost>(computer, std::make_shared<PumpRoles>());
    host->blocking = runtime.blocking_executor();
    return host;
}

tulv::Task<std::size_t> pump_once(tulv::agent::HostPtr host, std::shared_ptr<tulv::os::ChildSpawner> spawner,
                                  std::shared_ptr<const tulv::agent::Assigned> run) {
    tulv::os::ChildOptions options;
    options.program = "/bin/cat";
    options.args = {tool_lines().file.string()};
    options.in = tulv::os::Stdio::null;
    auto spawned = spawner->spawn(options);
    if (!spawned) co_return 0;
    std::shared_ptr<tulv::os::Child> child = std::move(*spawned);
    std::vector<tulv::os::StdStream> streams{tulv::os::StdStream::out, tulv::os::StdStream::err};
    auto pumped = co_await tulv::agent::hand_in_run(host, run, child, std::move(streams));
    (void)co_await child->wait();
    co_return pumped.output.size();
}

void OutputPump(benchmark::State& state) {
    const auto& lines = tool_lines();
    tulv::Runtime runtime;
    tulv::agent::Computer computer;
    auto host = pump_host(runtime, computer);
    std::shared_ptr<tulv::os::ChildSpawner> spawner = tulv::os::posix_spawner(runtime.executor());
    tulv::agent::Assigned assigned;
    assigned.id = "bench";
    assigned.attempt = 1;
    auto run = std::make_shared<const tulv::agent::Assigned>(std::move(assigned));
    for (auto _ : state) {
        const auto pumped =
            boost::asio::co_spawn(runtime.executor(), pump_once(host, spawner, run), boost::asio::use_future).get();
        if (pumped != lines.bytes) state.SkipWithError("the pump lost bytes");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * lines.bytes));
}
BENCHMARK(OutputPump)->Unit(benchmark::kMillisecond)->UseRealTime();

// `cat` into a pipe, read in 64 KiB pieces and dropped.
void CatThroughPipe(benchmark::State& state) {
    const auto& lines = tool_lines();
    std::vector<char> piece(64 * 1024);
    for (auto _ : state) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return state.SkipWithError("no pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::string path = lines.file.string();
        char cat[] = "/bin/cat";
        char* argv[] = {cat, path.data(), nullptr};
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, cat, &actions, nullptr, argv, nullptr);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::size_t read_bytes = 0;
        for (ssize_t n; spawned == 0 && (n = read(fds[0], piece.data(), piece.size())) > 0;) read_bytes += std::size_t(n);
        close(fds[0]);
        if (spawned == 0) waitpid(pid, nullptr, 0);
        if (read_bytes != lines.bytes) state.SkipWithError("cat lost bytes");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * lines.bytes));
}
BENCHMARK(CatThroughPipe)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
