// What the performance sampler costs the program it measures.
//
// BM_UsageSampleSixProcesses: one usage sample of a tree of six processes
// (this program and five children, two of them grandchildren), which reads
// the stat file of every process on the machine to find the tree.
//
// BM_SamplerThread: the sampler's loop as the program runs it (a wake-up
// every second, a sample every 30 s) for TULV_SAMPLER_SECONDS seconds
// (600 unless set), with the processor time of its own thread read at the
// end; printed as per cent of one core beside the budget of 0.5 %.
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "diagnostics/sampler.h"
#include "diagnostics/usage.h"

namespace {

using namespace tulv::diagnostics;

// Children that wait for the end of the benchmark; two of them each start a
// grandchild first.
struct ProcessTree {
    // Returns once all five exist: each writes a byte when it runs.
    ProcessTree() {
        int ready[2];
        if (::pipe(ready) != 0) std::abort();
        for (int i = 0; i < 3; ++i) children.push_back(spawn(i < 2, ready[1]));
        ::close(ready[1]);
        char byte;
        for (int i = 0; i < 5; ++i)
            if (::read(ready[0], &byte, 1) != 1) std::abort();
        ::close(ready[0]);
    }
    ~ProcessTree() {
        for (pid_t pid : children) {
            ::kill(-pid, SIGTERM);
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    static pid_t spawn(bool with_grandchild, int ready) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // A group of its own, which its grandchild joins: the end
            // signals the whole group.
            ::setpgid(0, 0);
            if (with_grandchild && ::fork() == 0) {
                (void)!::write(ready, "g", 1);
                ::pause();
                ::_exit(0);
            }
            (void)!::write(ready, "c", 1);
            ::pause();
            ::_exit(0);
        }
        return pid;
    }
    std::vector<pid_t> children;
};

void BM_UsageSampleSixProcesses(benchmark::State& state) {
    ProcessTree tree;
    auto meter = usage::own_meter();
    const auto all = usage::read_processes("/proc");
    state.counters["tree"] = static_cast<double>(usage::process_tree(all, ::getpid()).size());
    state.counters["processes_on_machine"] = static_cast<double>(all.size());
    for (auto _ : state) benchmark::DoNotOptimize(meter.sample(perf::Clock::now()));
}
BENCHMARK(BM_UsageSampleSixProcesses)->Unit(benchmark::kMicrosecond);

double thread_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void BM_SamplerThread(benchmark::State& state) {
    const char* configured = std::getenv("TULV_SAMPLER_SECONDS");
    const auto seconds = std::chrono::seconds(configured ? std::atoi(configured) : 600);
    ProcessTree tree;
    for (auto _ : state) {
        tulv::Guarded<perf::Figures> figures(perf::Figures{.window_start = perf::Clock::now()});
        double cpu = 0.0;
        int measured = 0;
        const auto start = std::chrono::steady_clock::now();
        std::thread thread([&] {
            // This process measured on the real clock; no summary written.
            struct Measured final : sampler::Hooks {
                explicit Measured(int& measured) : measured(measured) {}
                perf::Clock::time_point now() override { return perf::Clock::now(); }
                perf::Usage measure() override {
                    ++measured;
                    return meter.sample(perf::Clock::now());
                }
                void summary(const perf::Figures&, std::uint64_t) override {}

                int& measured;
                usage::Meter meter = usage::own_meter();
            } hooks(measured);
            const auto end = perf::Clock::now() + seconds;
            sampler::run(figures, hooks, [&] {
                if (perf::Clock::now() >= end) return false;
                std::this_thread::sleep_for(std::chrono::seconds(1));
                return true;
            });
            cpu = thread_cpu_seconds();
        });
        thread.join();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(wall);
        state.counters["wall_s"] = wall;
        state.counters["thread_cpu_ms"] = cpu * 1000.0;
        state.counters["core_pct"] = cpu / wall * 100.0;
        state.counters["budget_pct"] = 0.5;
        // The first one primes the processor figure.
        state.counters["samples"] = measured;
    }
}
BENCHMARK(BM_SamplerThread)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
