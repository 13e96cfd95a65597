#include "plugins/probe.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "base/wake.h"
#include "os/child_process.h"
#include "plugins/mcp_client.h"
#include "support/fake_http_run.h"
#include "support/test_helpers.h"

namespace tulv::plugins {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::run_task;
using testing::task_context;

const std::string kServer = std::string(TULV_TEST_MCP_DIR) + "/fake_mcp_server.mjs";

Plugin server(std::string name, std::string mode) {
    return Plugin{.name = std::move(name), .command = "node", .args = {kServer, std::move(mode)}, .env = {}, .enabled = true};
}

// Counts the children it starts.
class CountingSpawner : public os::ChildSpawner {
public:
    explicit CountingSpawner(Executor executor) : m_inner(os::posix_spawner(std::move(executor))) {}
    Result<std::unique_ptr<os::Child>> spawn(const os::ChildOptions& options) override {
        ++started;
        return m_inner->spawn(options);
    }
    int started = 0;

private:
    std::unique_ptr<os::ChildSpawner> m_inner;
};

struct ProbeRig;

// Keeps what the probes told.
class RigOutcomes final : public ProbeOutcomes {
public:
    explicit RigOutcomes(ProbeRig& rig) : m_rig(rig) {}
    void probed(const json& data) override;
    void wake_beat() override;

private:
    ProbeRig& m_rig;
};

struct ProbeRig {
    explicit ProbeRig(std::shared_ptr<ProbeBudget> budget = std::make_shared<TimerBudget>())
        : host(std::make_shared<ProbeHost>(std::move(budget), std::make_shared<RigOutcomes>(*this))) {
        host->env = agent::Environment::current();
        host->spawner = spawner;
        // The servers do not end when their input closes; how long the
        // client waits for that is no part of these tests.
        host->close_wait = 50ms;
        // The reader ends with the stream; the grace only bounds a stuck one.
        host->stderr_grace = 10s;
    }

    StatusEntry probe(const Plugin& plugin) {
        const auto generation = registry->begin_probe(plugin.name);
        run_task(probe_plugin(host, registry, plugin, generation));
        return registry->status_of(plugin.name).value();
    }

    std::shared_ptr<Plugins> registry = std::make_shared<Plugins>(task_context().get_executor());
    std::shared_ptr<CountingSpawner> spawner = std::make_shared<CountingSpawner>(task_context().get_executor());
    std::shared_ptr<ProbeHost> host;
    std::vector<json> logged;
    int beats = 0;
};

void RigOutcomes::probed(const json& data) { m_rig.logged.push_back(data); }
void RigOutcomes::wake_beat() { ++m_rig.beats; }

TEST(PluginProbe, ReadsTitleAndToolsOrTheServersLastWord) {
    ProbeRig rig;
    const std::string e_acute_256 = [] {
        std::string s;
        for (int i = 0; i < 256; ++i) s += "é";
        return s;
    }();
    auto unreachable = server("missing", "pages");
    unreachable.command = "no-such-mcp-server";
    // A PATH of the plug-in's own is the server's, not where it is looked for.
    unreachable.env = {{"PATH", TULV_TEST_MCP_DIR}};
    struct Case {
        Plugin plugin;
        PluginStatus want;
    };
    const Case cases[] = {
        {server("paged", "pages"),
         Ready{"Paged Tools", {{"a1", "first"}, {"a2", ""}, {"b1", "second"}, {"c1", "third"}, {"c2", "fourth"}}}},
        {server("long", "long"), Ready{std::string(80, 'T'), {{"wide", e_acute_256}}}},
        {server("blank", "blank"), Ready{"blank", {}}},
        {server("loud", "complain"), Failed{"fatal: API_KEY is not set"}},
        {unreachable, Failed{"no-such-mcp-server was not found"}},
    };
    for (const auto& c : cases) EXPECT_EQ(rig.probe(c.plugin).status, c.want) << c.plugin.name;
    EXPECT_EQ(rig.spawner->started, 4);
    ASSERT_EQ(rig.logged.size(), 5u);
    EXPECT_EQ(rig.logged[0], (json{{"ok", true}, {"plugin", "paged"}, {"tools", 5}}));
    EXPECT_EQ(rig.logged[2], (json{{"ok", true}, {"plugin", "blank"}, {"tools", 0}}));
    EXPECT_EQ(rig.logged[4], (json{{"ok", false}, {"plugin", "missing"}}));
    EXPECT_EQ(rig.beats, 5);
}

bool gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Dead, or dead and waiting for init to reap it: "pid (comm) Z ...".
    const auto state = text.rfind(") ");
    return text.empty() || (state != std::string::npos && text[state + 2] == 'Z');
}

TEST(PluginProbe, LeavesNoProcessOfTheServerBehind) {
    ProbeRig rig;
    testing::TempDir dir;
    auto launcher = server("launched", "launcher");
    launcher.env = {{"FAKE_MCP_PID_FILE", (dir / "pid").string()}};
    EXPECT_EQ(std::get<Ready>(rig.probe(launcher).status).tools.size(), 5u);
    const auto pid = static_cast<pid_t>(std::stol(testing::read_text(dir / "pid")));
    // The group was killed before the probe ended; the grandchild's exit is
    // the kernel's to finish, so the test waits for it, bounded.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!gone(pid) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(gone(pid));
}

TEST(PluginProbe, ABudgetSpentIsATimeOut) {
    // Spent before the server could answer.
    class Spent final : public ProbeBudget {
        Task<void> spent() override { co_return; }
    };
    ProbeRig rig(std::make_shared<Spent>());
    EXPECT_EQ(rig.probe(server("mute", "silent")).status, PluginStatus(Failed{"it did not answer in time"}));
}

TEST(PluginProbe, AFifthProbeWaitsForAPlace) {
    auto& io = task_context();
    io.restart();
    WakeAll spent;
    int budgets = 0;
    // Counts the exchanges begun; each lasts until the test spends it.
    class Held final : public ProbeBudget {
    public:
        Held(WakeAll& spent, int& begun, Executor executor) : m_spent(spent), m_begun(begun), m_executor(executor) {}
        Task<void> spent() override {
            auto ticket = m_spent.listen(m_executor);
            ++m_begun;
            (void)co_await ticket->wait(std::nullopt);
        }

    private:
        WakeAll& m_spent;
        int& m_begun;
        Executor m_executor;
    };
    ProbeRig rig(std::make_shared<Held>(spent, budgets, io.get_executor()));
    int done = 0;
    for (int i = 0; i < 5; ++i) {
        auto plugin = server("mute" + std::to_string(i), "silent");
        const auto generation = rig.registry->begin_probe(plugin.name);
        asio::co_spawn(io, probe_plugin(rig.host, rig.registry, plugin, generation), [&](std::exception_ptr) { ++done; });
    }
    const auto run_until = [&io](const std::function<bool()>& reached) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (!reached() && std::chrono::steady_clock::now() < until) io.run_one_for(100ms);
        return reached();
    };
    ASSERT_TRUE(run_until([&] { return budgets == 4; }));
    EXPECT_EQ(rig.spawner->started, 4);
    EXPECT_EQ(rig.registry->probe_gate().holders(), 4);
    spent.notify_all();
    ASSERT_TRUE(run_until([&] { return budgets == 5; }));
    EXPECT_EQ(rig.spawner->started, 5);
    spent.notify_all();
    ASSERT_TRUE(run_until([&] { return done == 5; }));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rig.registry->status_of("mute" + std::to_string(i))->status,
                  PluginStatus(Failed{"it did not answer in time"}));
}

TEST(PluginProbe, OfTwoQuickProbesTheLaterOneCounts) {
    ProbeRig rig;
    auto& io = task_context();
    io.restart();
    const auto first = rig.registry->begin_probe("p");
    const auto second = rig.registry->begin_probe("p");
    auto paged = server("p", "pages");
    auto blank = server("p", "blank");
    asio::co_spawn(io, probe_plugin(rig.host, rig.registry, blank, second), asio::detached);
    asio::co_spawn(io, probe_plugin(rig.host, rig.registry, paged, first), asio::detached);
    io.run();
    EXPECT_EQ(rig.registry->status_of("p")->status, PluginStatus(Ready{"p", {}}));
    EXPECT_EQ(rig.logged.size(), 2u);
    EXPECT_EQ(rig.beats, 2);
}

// A server scripted in the shell: each `>` line is written after one line
// of the client was read.
Plugin scripted(std::string name, std::vector<std::string> replies) {
    std::string script;
    for (const auto& reply : replies) script += reply == "<" ? "read l\n" : "echo '" + reply + "'\n";
    return Plugin{.name = std::move(name), .command = "sh", .args = {"-c", script}, .env = {}, .enabled = true};
}

TEST(PluginProbe, NamesWhatWentWrongInTheExchange) {
    const std::string init = R"({"jsonrpc":"2.0","id":0,"result":{"protocolVersion":"2025-06-18","capabilities":{}}})";
    struct Case {
        std::vector<std::string> replies;
        std::string reason;
    };
    const Case cases[] = {
        {{"<", R"({"jsonrpc":"2.0","id":0,"result":{"protocolVersion":"1999-01-01"}})"},
         "no compatible protocol version (client: 2026-07-28, server: 1999-01-01)"},
        {{"<", R"({"jsonrpc":"2.0","id":0,"error":{"code":-32600,"message":"bad"}})"},
         R"(JSON-RPC error: {"code":-32600,"message":"bad"})"},
        {{"<", R"({"jsonrpc":"2.0","id":5,"result":{}})"}, "conflict initialized response id: expected 0, got 5"},
        {{"<", R"({"jsonrpc":"2.0","id":"x","error":{"code":1,"message":"m"}})"},
         R"(uncorrelated error response: expected id 0, error response carried "x")"},
        {{"<", "hello"}, "expect initialized response, but received: hello"},
        {{"<", R"({"jsonrpc":"2.0","id":0,"result":[]})"}, "expect initialized result, but received: []"},
        {{"<"}, "connection closed: initialize response"},
        {{"<", init, "<", "<", R"({"jsonrpc":"2.0","id":1,"error":{"code":-1,"message":"no"}})"},
         R"(Mcp error: {"code":-1,"message":"no"})"},
        {{"<", init, "<", "<", R"({"jsonrpc":"2.0","id":1,"result":{"tools":{}}})"}, "Unexpected response type"},
        {{"<", init, "<", "<", R"({"jsonrpc":"2.0","id":1,"result":{"tools":[{"description":"d"}]}})"},
         "Unexpected response type"},
        {{"<", init, "<", "<"}, "Transport closed"},
    };
    ProbeRig rig;
    for (const auto& c : cases) {
        const auto status = rig.probe(scripted("s", c.replies)).status;
        EXPECT_EQ(status, PluginStatus(Failed{c.reason})) << c.reason;
    }
}

TEST(PluginProbe, AnswersTheServersRequestsOnTheWay) {
    // The server asks twice before it answers, then says on standard error
    // what it was told and ends.
    const std::string script =
        "read l\n"
        R"(echo '{"jsonrpc":"2.0","id":"s1","method":"ping"}')" "\n"
        R"(echo '{"jsonrpc":"2.0","method":"notifications/message","params":{}}')" "\n"
        R"(echo '{"jsonrpc":"2.0","id":7,"method":"roots/list"}')" "\n"
        "read a\nread b\n"
        R"(echo "$a $b" >&2)" "\n";
    ProbeRig rig;
    const auto status = rig.probe(Plugin{.name = "asks", .command = "sh", .args = {"-c", script}, .env = {}, .enabled = true});
    EXPECT_EQ(status.status,
              PluginStatus(Failed{R"({"id":"s1","jsonrpc":"2.0","result":{}} )"
                                  R"({"error":{"code":-32601,"message":"Method not found"},"id":7,"jsonrpc":"2.0"})"}));
}

TEST(McpMessages, TellsResponsesRequestsAndNotificationsApart) {
    struct Case {
        std::string_view line;
        std::string want;
    };
    const auto kind = [](std::string_view line) -> std::string {
        const auto message = read_message(line);
        if (!message) return "error";
        if (const auto* r = std::get_if<Response>(&*message))
            return (r->is_error ? "error-response " : "response ") + r->id.dump();
        if (const auto* q = std::get_if<ServerRequest>(&*message)) return "request " + q->method + " " + q->id.dump();
        return "notification " + std::get<ServerNotification>(*message).method;
    };
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"result":{}})", "response 1"},
        {R"({"jsonrpc":"2.0","id":"a","error":{"code":1}})", "error-response \"a\""},
        {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700}})", "error-response null"},
        {R"({"jsonrpc":"2.0","id":3,"method":"ping"})", "request ping 3"},
        {R"({"jsonrpc":"2.0","method":"notifications/progress"})", "notification notifications/progress"},
        {R"({"id":1,"result":{}})", "error"},
        {R"({"jsonrpc":"2.0","id":1})", "error"},
        {R"({"jsonrpc":"2.0","id":1,"result":{},"error":{}})", "error"},
        {R"({"jsonrpc":"2.0","id":1.5,"result":{}})", "error"},
        {R"({"jsonrpc":"2.0","id":1,"error":"text"})", "error"},
        {R"({"jsonrpc":"2.0","id":{},"method":"m"})", "error"},
        {R"([1])", "error"},
        {"", "error"},
    };
    for (const auto& c : cases) EXPECT_EQ(kind(c.line), c.want) << c.line;

    MessageLines lines;
    std::vector<std::string> out;
    EXPECT_TRUE(lines.feed("a\r\n\n  \nb", out));
    EXPECT_TRUE(lines.feed("c\nd", out));
    EXPECT_EQ(out, (std::vector<std::string>{"a", "bc"}));
    EXPECT_FALSE(lines.feed(std::string(kMessageLimit + 1, 'x'), out));
}

TEST(LastErrorLine, TakesTheLastLineWithText) {
    struct Case {
        std::string tail;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"word\r\n\r\n   \r\n", "word"},
        {"one\ntwo", "two"},
        {"  spaced out \n", "spaced out"},
        {"", std::nullopt},
        {" \n\t\n", std::nullopt},
        // A cut inside a character leaves U+FFFD, which is text.
        {"\xa9 only", "\xEF\xBF\xBD only"},
        {"\xa9\nlast", "last"},
    };
    for (const auto& c : cases) EXPECT_EQ(last_error_line(c.tail), c.want) << c.tail;
}

TEST(ReadyTitle, CutsAtEightyCharactersAndFallsBackToTheName) {
    EXPECT_EQ(ready_title(std::string(100, 'x'), "n"), std::string(80, 'x'));
    EXPECT_EQ(ready_title(" Padded ", "n"), " Padded ");
    EXPECT_EQ(ready_title("   ", "n"), "n");
    EXPECT_EQ(ready_title(std::nullopt, "n"), "n");
    EXPECT_EQ(ready_title(std::string(80, ' ') + "late", "n"), "n");
}

}  // namespace
}  // namespace tulv::plugins
