#include "plugins/registry.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

namespace tulv::plugins {
namespace {

Plugin entry(std::string name, bool enabled = true) {
    return Plugin{.name = std::move(name), .command = "c", .args = {}, .env = {}, .enabled = enabled};
}

Ready ready_with(std::size_t tools) {
    Ready ready{"T", {}};
    for (std::size_t i = 0; i < tools; ++i) ready.tools.push_back({fmt::format("t{}", i), ""});
    return ready;
}

// The states of the rows of ready plug-ins with these tool counts.
std::string states_of(const std::vector<std::size_t>& tool_counts) {
    std::vector<Plugin> plugins;
    Statuses statuses;
    for (std::size_t i = 0; i < tool_counts.size(); ++i) {
        plugins.push_back(entry(fmt::format("p{}", i)));
        statuses[plugins.back().name] = {1, ready_with(tool_counts[i])};
    }
    std::vector<std::string_view> states;
    for (const auto& row : join_rows(plugins, statuses)) states.push_back(row_state(row));
    return fmt::format("{}", fmt::join(states, " "));
}

TEST(PluginAdmission, TakesPlugInsInListOrderWithinBothLimits) {
    struct Case {
        std::vector<std::size_t> tools;
        std::string want;
    };
    const Case cases[] = {
        {std::vector<std::size_t>(11, 1), "ready ready ready ready ready ready ready ready ready ready too_many"},
        {{30, 15, 10}, "ready too_many ready"},
        {{41, 0}, "too_many ready"},
        {{40, 1, 0}, "ready too_many ready"},
        {std::vector<std::size_t>(11, 0), "ready ready ready ready ready ready ready ready ready ready too_many"},
    };
    for (const auto& c : cases) EXPECT_EQ(states_of(c.tools), c.want) << fmt::format("{}", fmt::join(c.tools, ","));
}

TEST(PluginAdmission, OnlyReadyPlugInsTakePlaces) {
    std::vector<Plugin> plugins;
    Statuses statuses;
    for (int i = 0; i < 10; ++i) {
        plugins.push_back(entry(fmt::format("f{}", i)));
        statuses[plugins.back().name] = {1, i % 2 ? PluginStatus{Failed{"x"}} : PluginStatus{Checking{}}};
    }
    plugins.push_back(entry("off", false));
    statuses["off"] = {1, ready_with(1)};
    plugins.push_back(entry("unprobed"));
    for (int i = 0; i < 10; ++i) {
        plugins.push_back(entry(fmt::format("r{}", i)));
        statuses[plugins.back().name] = {1, ready_with(4)};
    }
    const auto rows = join_rows(plugins, statuses);
    EXPECT_EQ(row_state(rows[0]), "checking");
    EXPECT_EQ(row_state(rows[1]), "failed");
    EXPECT_EQ(row_state(rows[10]), "off");
    EXPECT_FALSE(rows[10].status);
    EXPECT_EQ(row_state(rows[11]), "checking");
    EXPECT_FALSE(rows[11].status);
    for (std::size_t i = 12; i < rows.size(); ++i) EXPECT_EQ(row_state(rows[i]), "ready") << i;
}

TEST(PluginRows, WriteEachStateWithItsFields) {
    Statuses statuses;
    statuses["r"] = {1, Ready{" Title ", {{"a", "d"}, {"b", ""}}}};
    statuses["big"] = {1, ready_with(41)};
    statuses["f"] = {1, Failed{"mcp-x was not found"}};
    statuses["off"] = {1, Failed{"old"}};
    auto plain = entry("r");
    plain.args = {"-y"};
    plain.env = {{"B", "2"}, {"A", "1"}};
    const auto rows = join_rows({plain, entry("big"), entry("f"), entry("off", false), entry("c")}, statuses);
    EXPECT_EQ(rows_json(rows),
              R"([{"plugin":{"name":"r","command":"c","args":["-y"],"env":{"A":"1","B":"2"},"enabled":true},)"
              R"("state":"ready","title":" Title ","tools":2,"reason":null},)"
              R"({"plugin":{"name":"big","command":"c","args":[],"env":{},"enabled":true},)"
              R"("state":"too_many","title":"T","tools":41,"reason":null},)"
              R"({"plugin":{"name":"f","command":"c","args":[],"env":{},"enabled":true},)"
              R"("state":"failed","title":null,"tools":0,"reason":"mcp-x was not found"},)"
              R"({"plugin":{"name":"off","command":"c","args":[],"env":{},"enabled":false},)"
              R"("state":"off","title":null,"tools":0,"reason":null},)"
              R"({"plugin":{"name":"c","command":"c","args":[],"env":{},"enabled":true},)"
              R"("state":"checking","title":null,"tools":0,"reason":null}])");
    // The beat offers the admitted one only.
    const auto entries = beat_entries(rows);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].dump(),
              R"({"name":"r","title":" Title ","tools":[{"description":"d","name":"a"},{"description":"","name":"b"}]})");
}

TEST(PluginRegistry, OnlyTheNewestProbeOfANameStoresItsOutcome) {
    boost::asio::io_context io;
    Plugins registry(io.get_executor());
    const auto first = registry.begin_probe("p");
    const auto second = registry.begin_probe("p");
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    // The second finishes first; the first's late outcome is dropped.
    EXPECT_TRUE(registry.store_probe_result("p", second, Ready{"two", {}}));
    EXPECT_FALSE(registry.store_probe_result("p", first, Failed{"one"}));
    EXPECT_EQ(registry.status_of("p")->status, PluginStatus(Ready{"two", {}}));
    // Switched off or removed during its probe: nothing comes back.
    const auto third = registry.begin_probe("p");
    registry.drop_status("p");
    EXPECT_FALSE(registry.store_probe_result("p", third, Ready{"three", {}}));
    EXPECT_FALSE(registry.status_of("p"));
    EXPECT_FALSE(registry.store_probe_result("never", 1, Failed{"x"}));
    EXPECT_FALSE(registry.status_of("never"));
}

TEST(PluginRegistry, WakesWaitersWhetherAnOutcomeIsStoredOrDropped) {
    boost::asio::io_context io;
    Plugins registry(io.get_executor());
    const auto ticket = registry.changes().listen(io.get_executor());
    std::optional<WaitEnd> ended;
    boost::asio::co_spawn(io, [&]() -> Task<void> { ended = co_await ticket->wait(std::nullopt); },
                          boost::asio::detached);
    io.poll();
    EXPECT_FALSE(ended);
    registry.store_probe_result("gone", 7, Failed{"x"});
    io.poll();
    EXPECT_EQ(ended, WaitEnd::woken);

    // While a probe of an enabled entry runs, the preparation waits.
    const auto generation = registry.begin_probe("a");
    EXPECT_TRUE(registry.any_checking({entry("a")}));
    EXPECT_FALSE(registry.any_checking({entry("a", false), entry("b")}));
    registry.store_probe_result("a", generation, Ready{});
    EXPECT_FALSE(registry.any_checking({entry("a")}));
}

}  // namespace
}  // namespace tulv::plugins
