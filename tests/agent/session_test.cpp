// The built-in agent's session against the stand-in runtime (a real Node
// process speaking ACP, support/mcp/fake_acp_agent.cjs) and a gateway kept
// in this process that answers the run reports as the service does. The
// session's deadlines go through an injected sleep: the test says when the
// 90 s and the 2 s have passed.
#include "agent/session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include "support/agent_host.h"

namespace tulv::agent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::find_message;
using testing::method_is;

class AgentSession : public testing::AgentHostTest {
protected:
    std::string run(const std::string& mode, std::optional<std::string> resume = std::nullopt) {
        return start(mode, "say hello", std::move(resume)).get();
    }

    std::future<std::string> start(const std::string& mode, std::string prompt,
                                   std::optional<std::string> resume = std::nullopt) {
        set_mode(mode);
        auto assigned = std::make_shared<const Assigned>(
            Assigned{"run-1", 1, "title", std::nullopt, std::move(prompt), std::move(resume), "tulv", "tok-123"});
        testing::write_file(patch, "model: http://127.0.0.1:1/api/workspace/model\n");
        SessionInput input{package, folder, patch, home, "tok-123",
                           {McpServer{"github", "/usr/bin/true", {"--stdio"}, {{"GH_TOKEN", "ghp-secret"}}}}};
        return begin(vuravirode_session(host, assigned, std::move(input)));
    }

    fs::path patch = dir / "patch.yml";
};

TEST_F(AgentSession, StreamsTheExchangeToTheGatewayAndKeepsTheSecretsOut) {
    EXPECT_EQ(run("chunks"), "exit 0");
    const auto last = gateway->final_report();
    EXPECT_EQ(last["exit"], 0);
    EXPECT_EQ(last["error"], "");

    // Started as the runtime is, with only the run's token of all secrets
    // and PATH's absolute folders.
    const auto start = started();
    EXPECT_EQ(start["args"], json::array({package.script.string(), "--profile", "acp", "--patch", patch.string()}));
    EXPECT_EQ(start["cwd"], folder.string());
    EXPECT_EQ(start["token"], "tok-123");
    EXPECT_EQ(start["secretNames"], json::array({"TULV_RUN_TOKEN"}));
    EXPECT_EQ(start["path"], "/usr/bin:/bin");

    const auto lines = gateway->lines();
    const auto has = [&](const std::function<bool(const json&)>& match) { return find_message(lines, match) != nullptr; };
    // The agent got the plug-in's env; the gateway sees it empty.
    const auto messages = received();
    const auto* asked = find_message(messages, method_is("session/new"));
    ASSERT_TRUE(asked);
    EXPECT_EQ((*asked)["params"]["mcpServers"][0]["env"], json::parse(R"([{"name":"GH_TOKEN","value":"ghp-secret"}])"));
    EXPECT_TRUE(has([](const json& m) {
        return m.value("method", "") == "session/new" && m["params"]["mcpServers"][0]["env"] == json::array() &&
               m["params"]["cwd"].is_string();
    }));
    EXPECT_EQ(gateway->output.find("ghp-secret"), std::string::npos);
    EXPECT_EQ(gateway->output.find("tok-123"), std::string::npos);
    EXPECT_EQ(gateway->output.find("no JSON"), std::string::npos);
    // The permission went to allow_always; the unknown method was refused.
    EXPECT_TRUE(has([](const json& m) {
        return m.value("id", json()) == 1 && m.contains("result") &&
               m["result"]["outcome"] == json{{"optionId", "always"}, {"outcome", "selected"}};
    }));
    EXPECT_TRUE(has([](const json& m) {
        return m.value("id", json()) == 7 && m.contains("error") && m["error"]["code"] == -32601;
    }));
    EXPECT_TRUE(has([](const json& m) { return m.value("id", json()) == "prompt" && m.contains("result"); }));

    // No progress report ended in a message chunk; the hand-in holds them all.
    std::lock_guard lock(gateway->mutex);
    std::string kept;
    for (const auto& report : gateway->reports) {
        kept.resize(report["offset"].get<std::size_t>());
        kept += report["output"].get<std::string>();
        if (!report["exit"].is_null() || kept.empty()) continue;
        const auto last_line = kept.substr(kept.rfind('\n', kept.size() - 2) + 1);
        EXPECT_EQ(last_line.find(kChunkMark), std::string::npos) << last_line;
    }
    EXPECT_NE(kept.find(R"("text":".")"), std::string::npos);
    EXPECT_GT(gateway->reports.size(), 1u);
    for (const auto& entry : logged) EXPECT_EQ(entry.dump().find("tok-123"), std::string::npos);
}

TEST_F(AgentSession, EndsAsTheAgentLetsIt) {
    struct Case {
        std::string mode;
        std::optional<std::string> resume;
        bool ready_passes;
        std::string closing;
        std::string error;
    };
    const Case cases[] = {
        {"no-session-id", std::nullopt, false, "exit 1", "tulv: the session came without an id"},
        {"exit-early", std::nullopt, false, "exit -1", "tulv: the agent gave up"},
        {"silent", std::nullopt, true, "exit 1", "tulv: the vuravirode did not get ready in time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ready_passes = c.ready_passes;
        deadlines.clear();
        fs::remove(home / "received.jsonl");
        fs::remove(home / "start.json");
        EXPECT_EQ(run(c.mode, c.resume), c.closing);
        EXPECT_EQ(gateway->final_report()["error"], c.error);
        EXPECT_EQ(deadlines.front(), Clock::duration(90s));
        // An agent stopped early may not have come as far as its notes.
        if (const auto start = started(); start.is_object()) {
            EXPECT_TRUE(testing::process_gone(start["pid"].get<int>()));
        }
    }
}

TEST_F(AgentSession, AResumedSessionIsPromptedUnderItsOwnId) {
    EXPECT_EQ(run("chunks", "old-1"), "exit 0");
    const auto messages = received();
    const auto* resume = find_message(messages, method_is("session/resume"));
    const auto* prompt = find_message(messages, method_is("session/prompt"));
    ASSERT_TRUE(resume && prompt);
    EXPECT_EQ((*resume)["params"]["sessionId"], "old-1");
    EXPECT_EQ((*prompt)["params"]["sessionId"], "old-1");
}

TEST_F(AgentSession, AStopCancelsThePromptAndEndsTheAgentAfterItsGrace) {
    gateway->stop_when = R"("sessionUpdate":"tool_call")";
    EXPECT_EQ(run("stubborn"), "exit 137");
    EXPECT_EQ(gateway->final_report()["exit"], 128 + SIGKILL);
    EXPECT_EQ(gateway->final_report()["error"], "");
    // The agent read the cancel and was alive to note it; it was ended only
    // when the grace had passed.
    EXPECT_TRUE(find_message(received(), method_is("session/cancel")));
    EXPECT_TRUE(fs::exists(home / "cancelled"));
    EXPECT_EQ(deadlines.back(), Clock::duration(2s));
    EXPECT_TRUE(testing::process_gone(started()["pid"].get<int>()));
    // The cancel is in the transcript though the stop froze it.
    EXPECT_NE(gateway->output.find(R"("method":"session/cancel")"), std::string::npos);
}

TEST_F(AgentSession, AStopBeforeThePromptEndsTheAgentAtOnce) {
    gateway->stop_when = R"("method":"initialize")";
    EXPECT_EQ(run("silent"), "exit 137");
    EXPECT_EQ(gateway->final_report()["error"], "");
    EXPECT_FALSE(find_message(received(), method_is("session/cancel")));
    EXPECT_EQ(deadlines, std::vector<Clock::duration>{Clock::duration(90s)});
}

// The agent stops reading after initialize while a prompt of 1 MiB, far
// more than its pipe holds, goes in. The test lets a limit pass only once
// the prompt was handed over (the agent's unasked session answer reached
// the gateway), so the write is stuck by then.
TEST_F(AgentSession, AnAgentThatStopsReadingCannotHoldTheRun) {
    struct Case {
        std::string name;
        std::string stop_when;
        Clock::duration let_pass;
        std::string closing;
        std::string error;
    };
    const Case cases[] = {
        // The stop cancels the prompt under way; the cancel waits behind it
        // and is never written; the grace still ends the agent.
        {"the gateway stops it", R"("sessionId":"sess-1")", 2s, "exit 137", ""},
        {"the readiness limit passes", "", 90s, "exit 1", "tulv: the vuravirode did not get ready in time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        deadlines.clear();
        fs::remove(home / "received.jsonl");
        fs::remove(home / "start.json");
        {
            std::lock_guard lock(gateway->mutex);
            gateway->output.clear();
            gateway->reports.clear();
            gateway->stop_when = c.stop_when;
        }
        held = c.let_pass;
        auto ended = start("deaf", std::string(1 << 20, 'p'));

        ASSERT_TRUE(gateway->wait_for_output(R"("sessionId":"sess-1")", 60s));
        ASSERT_TRUE(wait_for_deadline(c.let_pass, 60s));
        const int pid = started()["pid"].get<int>();
        // Held by the test, the limit has not ended the agent yet.
        EXPECT_FALSE(testing::process_gone(pid));
        release.signal();

        ASSERT_EQ(ended.wait_for(60s), std::future_status::ready);
        EXPECT_EQ(ended.get(), c.closing);
        EXPECT_EQ(gateway->final_report()["error"], c.error);
        EXPECT_TRUE(testing::process_gone(pid));
        const auto messages = received();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0]["method"], "initialize");
    }
}

TEST_F(AgentSession, ARefusedReportIsLoggedOnceAndEndsTheAgent) {
    gateway->refusal = "offset out of range";
    EXPECT_EQ(run("stubborn"), "exit 137, not handed in: the gateway refused it: offset out of range");
    EXPECT_EQ(logged_count("computer_hand_in_refused"), 1u);
    EXPECT_EQ(logged.back()["data"], (json{{"reason", "offset out of range"}, {"run", "run-1"}}));
}

// A small limit, which the agent is told to pass: 64 MiB through the pipe
// and the reports would only make the test slow.
TEST_F(AgentSession, AnOversizedTranscriptIsFrozenAndTheAgentEnded) {
    constexpr std::size_t limit = 3'000'001;
    host->transcript_limit = limit;
    extra_env.push_back("FAKE_ACP_OVERSIZE=" + std::to_string(limit));
    EXPECT_EQ(run("oversized"), "exit 137");
    EXPECT_EQ(gateway->final_report()["error"], "");
    std::lock_guard lock(gateway->mutex);
    EXPECT_GE(gateway->output.size(), limit);
    EXPECT_LT(gateway->output.size(), limit + 300'000);
    // The line too long never came through; the one after it did.
    EXPECT_EQ(gateway->output.find("xxxxxxxx"), std::string::npos);
    EXPECT_NE(gateway->output.find("after_the_long_line"), std::string::npos);
}

}  // namespace
}  // namespace tulv::agent
