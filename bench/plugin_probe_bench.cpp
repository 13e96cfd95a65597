// The probe of a plug-in from the start of its server to its outcome stored
// as ready, against the probe's 30 s budget: the MCP server of the probe
// tests (three pages of tools, on the protocol's own SDK, under Debian's
// node), with the program's own settings for the budget and for the wait
// for the server to end once its input is closed.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <memory>
#include <nlohmann/json.hpp>

#include "os/child_process.h"
#include "plugins/probe.h"

namespace {

using namespace tulv;

// The outcome is read from the registry; nobody listens.
class Unheard final : public plugins::ProbeOutcomes {
public:
    void probed(const nlohmann::json&) override {}
    void wake_beat() override {}
};

void BM_ProbeToReady(benchmark::State& state) {
    asio::io_context io;
    auto registry = std::make_shared<plugins::Plugins>(io.get_executor());
    auto host = std::make_shared<plugins::ProbeHost>(std::make_shared<plugins::TimerBudget>(),
                                                     std::make_shared<Unheard>());
    host->env = agent::Environment::current();
    host->spawner = os::posix_spawner(io.get_executor());
    const plugins::Plugin plugin{.name = "paged",
                                 .command = "node",
                                 .args = {std::string(TULV_TEST_MCP_DIR) + "/fake_mcp_server.mjs", "pages"},
                                 .env = {},
                                 .enabled = true};
    for (auto _ : state) {
        const auto generation = registry->begin_probe(plugin.name);
        io.restart();
        auto done = asio::co_spawn(io, plugins::probe_plugin(host, registry, plugin, generation), asio::use_future);
        io.run();
        done.get();
        const auto entry = registry->status_of(plugin.name);
        if (!entry || !std::holds_alternative<plugins::Ready>(entry->status)) state.SkipWithError("not ready");
    }
    state.counters["budget_s"] = std::chrono::duration<double>(plugins::kProbeBudget).count();
}
BENCHMARK(BM_ProbeToReady)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
