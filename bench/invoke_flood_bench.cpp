// The main thread's invoke round trip in a real window, quiet and while four
// threads flood the log. A page of the embedded front end calls one command
// in a loop, each call awaiting the last; the command's handler runs on the
// GTK main thread, logs one line there (as the program's commands do) and
// answers at once. The round trip is the time between two arrivals of the
// command at the core: the answer's way to the page, the page's await and the
// next call's way back. The handler's own `log_event` time is reported too.
//
// Run under a virtual display (see bench/README.md):
//   xvfb-run -a build/release/bench/invoke_flood_bench [rounds]
#include <glib.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/config.h"
#include "log/logger.h"
#include "log_sample.h"
#include "shell/bridge.h"
#include "shell/shell_linux.h"
#include "shell/web_assets.h"

namespace {

using namespace tulv;
using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;

constexpr std::string_view kLabel = "pet";
constexpr int kFloodThreads = 4;
constexpr int kWarmUpRounds = 200;

bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(200);
    }
    return true;
}

std::optional<std::string> run_script(shell::Shell& shell, std::string body, std::chrono::seconds limit) {
    std::optional<Result<std::string>> out;
    shell.evaluate_script(kLabel, std::move(body), [&](Result<std::string> r) { out = std::move(r); });
    if (!pump_until([&] { return out.has_value(); }, limit) || !*out) return std::nullopt;
    return **out;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::ranges::sort(values);
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

struct Samples {
    std::vector<Clock::time_point> arrivals;
    std::vector<double> log_micros;  // the handler's log_event on the main thread
};

struct Figures {
    double round_trip_median = 0;
    double round_trip_p99 = 0;
    double log_median = 0;
    double log_p99 = 0;
};

Figures figures(const Samples& samples) {
    std::vector<double> gaps;
    for (std::size_t i = 1; i < samples.arrivals.size(); ++i)
        gaps.push_back(Micros(samples.arrivals[i] - samples.arrivals[i - 1]).count());
    return {percentile(gaps, 0.5), percentile(gaps, 0.99), percentile(samples.log_micros, 0.5),
            percentile(samples.log_micros, 0.99)};
}

// Runs `rounds` awaited invokes from the page and collects their arrivals.
bool run_rounds(shell::Shell& shell, Samples& samples, int rounds) {
    samples.arrivals.clear();
    samples.log_micros.clear();
    samples.arrivals.reserve(static_cast<std::size_t>(rounds));
    const std::string body = "for (let i = 0; i < " + std::to_string(rounds) +
                             "; i++) await window.__tulvTest.invoke('bench_ping', {i}); return true;";
    return run_script(shell, body, std::chrono::seconds(300)).has_value();
}

// Four threads logging realistic events as fast as they can.
class Flood {
public:
    explicit Flood(const log::Logger& logger) {
        for (int t = 0; t < kFloodThreads; ++t)
            m_threads.emplace_back([this, logger] {
                while (m_running.load(std::memory_order_relaxed)) {
                    log::log_event(logger, log::LogModule::conversation, log::LogLevel::info, "turn_finished",
                                   std::string(bench::kSampleRequestId), bench::realistic_log_data());
                    m_lines.fetch_add(1, std::memory_order_relaxed);
                }
            });
    }
    ~Flood() { stop(); }
    void stop() {
        m_running = false;
        for (auto& thread : m_threads)
            if (thread.joinable()) thread.join();
    }
    std::uint64_t lines() const { return m_lines.load(); }

private:
    std::atomic<bool> m_running{true};
    std::atomic<std::uint64_t> m_lines{0};
    std::vector<std::thread> m_threads;
};

void print(const char* phase, const Figures& f) {
    std::printf("%-7s round trip median %8.1f us  p99 %8.1f us | main-thread log_event median %6.2f us  p99 %8.2f us\n",
                phase, f.round_trip_median, f.round_trip_p99, f.log_median, f.log_p99);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(100, std::atoi(argv[1])) : 3000;
    char pattern[] = "/tmp/tulv-invoke-bench-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    const log::Logger logger(dir, "0190f5e2a1b27c3d8e4f5a6b7c8d9e0f");

    auto config = shell::shell_config(shell::config::generate_context(shell::web_assets::embedded_asset_table()),
                                      {"tulv"}, {});
    config.application_id = "app.tulv.invokebench.p" + std::to_string(getpid());
    auto started = shell::start_linux_shell(std::move(config));
    if (!started || !started->shell) {
        std::fprintf(stderr, "no shell: %s\n", started ? "forwarded" : started.error().c_str());
        return 1;
    }
    shell::Shell& shell = *started->shell;

    Samples samples;
    shell::Bridge bridge(shell, shell::config::permission_table());
    bridge.set_command_handler([&](shell::InvokeRequest, shell::InvokeReply reply) {
        samples.arrivals.push_back(Clock::now());
        const auto before = Clock::now();
        log::log_event(logger, log::LogModule::app, log::LogLevel::info, "bench_invoke", std::nullopt,
                       nlohmann::json{{"n", samples.arrivals.size()}});
        samples.log_micros.push_back(Micros(Clock::now() - before).count());
        reply(nlohmann::json(nullptr));
    });
    bridge.attach();

    shell::WindowOptions window;
    window.label = std::string(kLabel);
    window.url = "index.html?view=test";
    window.size = {400, 300};
    window.decorations = false;
    if (auto made = shell.create_window(window); !made) {
        std::fprintf(stderr, "no window: %s\n", made.error().c_str());
        return 1;
    }
    const bool ready = pump_until(
        [&] { return run_script(shell, "return !!window.__tulvTest;", std::chrono::seconds(5)) == "true"; },
        std::chrono::seconds(60));
    if (!ready) {
        std::fprintf(stderr, "the page never mounted\n");
        return 1;
    }

    std::printf("%d round trips per phase, %d flooding threads, %u hardware threads\n", rounds, kFloodThreads,
                std::thread::hardware_concurrency());
    if (!run_rounds(shell, samples, kWarmUpRounds) || !run_rounds(shell, samples, rounds)) return 1;
    const Figures quiet = figures(samples);

    Figures flooded;
    std::uint64_t flood_lines = 0;
    double flood_seconds = 0;
    {
        const auto start = Clock::now();
        Flood flood(logger);
        if (!run_rounds(shell, samples, kWarmUpRounds) || !run_rounds(shell, samples, rounds)) return 1;
        flooded = figures(samples);
        flood.stop();
        flood_lines = flood.lines();
        flood_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    log::flush_log();

    print("quiet", quiet);
    print("flood", flooded);
    std::printf("p99 under flood / quiet: %.2f\n", flooded.round_trip_p99 / quiet.round_trip_p99);
    std::printf("flood: %.0f lines/s logged by the four threads, %llu dropped by the full queue\n",
                static_cast<double>(flood_lines) / flood_seconds,
                static_cast<unsigned long long>(bench::dropped_log_lines(dir)));
    std::filesystem::remove_all(dir);
    return 0;
}
