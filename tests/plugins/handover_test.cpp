#include "plugins/handover.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <thread>

#include "base/runtime.h"
#include "support/poll.h"
#include "support/test_helpers.h"

namespace tulv::plugins {
namespace {

using namespace std::chrono_literals;

Plugin entry(std::string name, std::string command, bool enabled = true) {
    return Plugin{.name = std::move(name), .command = std::move(command), .args = {"--x"}, .env = {}, .enabled = enabled};
}

TEST(HandedServers, EveryReadyPlugInWhoseProgramIsFound) {
    testing::TempDir dir;
    testing::write_script(dir / "bin" / "npx", "exit 0\n");
    const agent::Environment env{{"PATH=relative:" + (dir / "bin").string()}};
    auto with_env = entry("tools", "npx");
    with_env.env = {{"B", "2"}, {"A", "1"}};
    const std::vector<PluginRow> rows = {
        {entry("off", "npx", false), std::nullopt, false},
        {entry("failed", "npx"), Failed{"no"}, false},
        {entry("checking", "npx"), Checking{}, false},
        {with_env, Ready{"T", {}}, true},
        // Ready but beyond what the beat offers: handed over all the same.
        {entry("unadmitted", (dir / "bin" / "npx").string()), Ready{"U", {}}, false},
        {entry("gone", "no-such-program"), Ready{"G", {}}, true},
    };
    const auto servers = handed_servers(rows, env);
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0], (agent::McpServer{"tools", (dir / "bin" / "npx").string(), {"--x"}, {{"A", "1"}, {"B", "2"}}}));
    EXPECT_EQ(servers[1].name, "unadmitted");
}

class ProbeWait : public ::testing::Test {
protected:
    // Starts the wait; it has begun once the notifier counted it.
    std::future<void> start(std::chrono::steady_clock::duration limit) {
        std::function<std::vector<PluginRow>()> rows = [this] {
            return registry.rows([this] { return plugins; });
        };
        return asio::co_spawn(runtime.executor(), wait_for_probes(registry, rows, limit), asio::use_future);
    }

    Runtime runtime{2, 1};
    Plugins registry{runtime.executor()};
    std::vector<Plugin> plugins{entry("a", "x"), entry("b", "y")};
};

TEST_F(ProbeWait, EndsAtOnceWhenNothingIsProbed) {
    registry.store_probe_result("a", registry.begin_probe("a"), Ready{"A", {}});
    start(1h).get();
    EXPECT_EQ(registry.changes().waits_begun(), 0u);
}

TEST_F(ProbeWait, EndsOnTheLastProbesNotice) {
    const auto a = registry.begin_probe("a");
    const auto b = registry.begin_probe("b");
    auto waited = start(1h);
    for (std::uint64_t seen = 1; seen <= 2; ++seen) {
        ASSERT_TRUE(testing::wait_until([&] { return registry.changes().waits_begun() >= seen; }, 10s));
        EXPECT_EQ(waited.wait_for(0s), std::future_status::timeout);
        if (seen == 1) registry.store_probe_result("a", a, Failed{"no"});
        else registry.store_probe_result("b", b, Ready{"B", {}});
    }
    waited.get();
}

TEST_F(ProbeWait, EndsAtTheLimitWithAProbeStillRunning) {
    registry.begin_probe("a");
    start(50ms).get();
    EXPECT_EQ(registry.changes().waits_begun(), 1u);
}

}  // namespace
}  // namespace tulv::plugins
