#include "agent/acp_exchange.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json.h"

namespace tulv::agent {
namespace {

using nlohmann::json;

const std::string kChunk =
    R"({"jsonrpc":"2.0","method":"session/update","params":{"update":{"sessionUpdate":"agent_message_chunk"}}})";
const std::string kToolCall = R"({"jsonrpc":"2.0","method":"session/update","params":{"update":{"sessionUpdate":"tool_call"}}})";

TEST(ReportCut, HoldsBackTrailingChunkLines) {
    const std::string other = kToolCall + "\n";
    const std::string chunk = kChunk + "\n";
    struct Case {
        std::string name;
        std::string transcript;
        std::size_t want;
    };
    const Case cases[] = {
        {"empty", "", 0},
        {"only chunks", chunk + chunk, 0},
        {"three trailing chunks", other + other + chunk + chunk + chunk, 2 * other.size()},
        {"a chunk followed by another kind", chunk + other, chunk.size() + other.size()},
        {"no chunk at all", other + other, 2 * other.size()},
        // The mark anywhere in a line makes it a chunk line.
        {"the mark inside a longer line", other + R"({"x":"a","sessionUpdate":"agent_message_chunk"})" "\n", other.size()},
    };
    for (const auto& c : cases) EXPECT_EQ(report_cut(c.transcript), c.want) << c.name;
}

TEST(PermissionOutcome, ChoosesAnOptionByItsKind) {
    const auto selected = [](std::string_view id) {
        return json{{"outcome", {{"optionId", id}, {"outcome", "selected"}}}};
    };
    const json cancelled{{"outcome", {{"outcome", "cancelled"}}}};
    struct Case {
        std::string name;
        std::string params;
        json want;
    };
    const Case cases[] = {
        {"allow_always wins over an earlier allow",
         R"({"options":[{"optionId":"n","kind":"reject_once"},{"optionId":"o","kind":"allow_once"},{"optionId":"a","kind":"allow_always"}]})",
         selected("a")},
        {"the first kind beginning with allow",
         R"({"options":[{"optionId":"n","kind":"reject_once"},{"optionId":"o","kind":"allowed"},{"optionId":"p","kind":"allow_once"}]})",
         selected("o")},
        {"none allows: the first option",
         R"({"options":[{"optionId":"n","kind":"reject_once"},{"optionId":"m","kind":7}]})", selected("n")},
        {"empty options", R"({"options":[]})", cancelled},
        {"options not an array", R"({"options":{"optionId":"a"}})", cancelled},
        {"no params", "null", cancelled},
        {"chosen option without a string id", R"({"options":[{"optionId":3,"kind":"allow_always"},{"optionId":"b","kind":"allow_once"}]})",
         cancelled},
    };
    for (const auto& c : cases) EXPECT_EQ(permission_outcome(json::parse(c.params)), c.want) << c.name;
}

TEST(AgentErrorText, TakesAtMost300CharactersOfTheMessage) {
    std::string long_text;
    for (int i = 0; i < 301; ++i) long_text += "é";
    struct Case {
        json error;
        std::string want;
    };
    const Case cases[] = {
        {{{"code", -1}, {"message", "model refused"}}, "model refused"},
        {{{"message", long_text}}, long_text.substr(0, 600)},
        {{{"message", 5}}, "the request was refused"},
        {"a string", "the request was refused"},
    };
    for (const auto& c : cases) EXPECT_EQ(agent_error_text(c.error), c.want) << c.error.dump();
}

TEST(RunEnd, ComesFromTheClosingOrTheChild) {
    struct Case {
        std::string name;
        std::optional<AcpClosing> closing;
        bool frozen;
        int child;
        std::string stderr_text;
        RunEnd want;
    };
    const Case cases[] = {
        {"success", AcpClosing{true, ""}, false, 137, "boom", {0, ""}},
        {"failure", AcpClosing{false, "the session came without an id"}, true, 0, "",
         {1, "tulv: the session came without an id"}},
        {"ended well without an answer", std::nullopt, false, 0, " \n  gave up \nmore", {-1, "tulv: gave up"}},
        {"ended without a word", std::nullopt, false, 3, "\n \n", {3, "tulv: it ended without an answer"}},
        {"status unreadable", std::nullopt, false, -1, "", {-1, "tulv: it ended without an answer"}},
        {"frozen: no error text", std::nullopt, true, 137, "killed", {137, ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run_end(c.closing, c.frozen, c.child, c.stderr_text), c.want) << c.name;
}

// The exchange driven by hand: each write is taken as written.
struct Drive {
    explicit Drive(AcpRunInput input) : exchange(std::move(input)) { write(exchange.initialize()); }

    void write(const AcpWrite& message, bool ok = true) {
        lines.push_back(json::parse(message.line));
        exchange.written(message, ok);
    }
    // A line of the agent; what the exchange wrote back, if anything.
    std::optional<json> agent(std::string_view line) {
        auto effect = exchange.on_line(line);
        stopped = stopped || effect.stop_agent;
        if (!effect.write) return std::nullopt;
        write(*effect.write);
        return lines.back();
    }
    std::vector<json> transcript() const {
        std::vector<json> out;
        std::string_view text = exchange.transcript();
        while (!text.empty()) {
            const auto lf = text.find('\n');
            out.push_back(json::parse(text.substr(0, lf)));
            text.remove_prefix(lf + 1);
        }
        return out;
    }

    AcpExchange exchange;
    std::vector<json> lines;
    bool stopped = false;
};

AcpRunInput input_with_plugin(std::optional<std::string> resume = std::nullopt) {
    return {"do it", std::move(resume), "/home/p/Documents/Tulv/x",
            {McpServer{"github", "/usr/bin/npx", {"-y", "server"}, {{"B", "2"}, {"A", "secret-value"}}}}};
}

TEST(AcpExchange, OpensANewSessionAndPromptsWithTheKeysOfThePlugInsKeptOutOfTheTranscript) {
    Drive d(input_with_plugin());
    EXPECT_EQ(d.lines[0], json::parse(R"({"id":"initialize","jsonrpc":"2.0","method":"initialize","params":{
        "clientCapabilities":{},"clientInfo":{"name":"tulv","title":"Tulv","version":"0.1.28"},"protocolVersion":1}})"));
    // Keys in byte order, no white space.
    EXPECT_EQ(d.exchange.transcript().substr(0, 30), R"({"id":"initialize","jsonrpc":")");
    // A prompt's answer in the wrong phase changes nothing.
    EXPECT_EQ(d.agent(R"({"jsonrpc":"2.0","id":"prompt","result":{}})"), std::nullopt);
    const auto session = d.agent(R"({"jsonrpc":"2.0","id":"initialize","result":{"protocolVersion":1}})");
    ASSERT_TRUE(session);
    EXPECT_EQ(*session, json::parse(R"({"id":"session","jsonrpc":"2.0","method":"session/new","params":{
        "cwd":"/home/p/Documents/Tulv/x","mcpServers":[{"args":["-y","server"],"command":"/usr/bin/npx",
        "env":[{"name":"A","value":"secret-value"},{"name":"B","value":"2"}],"name":"github"}]}})"));
    const auto prompt = d.agent(R"({"jsonrpc":"2.0","id":"session","result":{"sessionId":"s-9"}})");
    ASSERT_TRUE(prompt);
    EXPECT_EQ(*prompt, json::parse(R"({"id":"prompt","jsonrpc":"2.0","method":"session/prompt","params":{
        "prompt":[{"text":"do it","type":"text"}],"sessionId":"s-9"}})"));
    EXPECT_EQ(d.exchange.phase(), AcpPhase::prompting);
    EXPECT_FALSE(d.exchange.ready_limit_applies());
    d.exchange.on_ready_deadline();
    EXPECT_FALSE(d.exchange.closing());
    EXPECT_EQ(d.agent(R"({"jsonrpc":"2.0","id":"prompt","result":{"stopReason":"end_turn"}})"), std::nullopt);
    EXPECT_EQ(d.exchange.closing(), (AcpClosing{true, ""}));

    EXPECT_EQ(d.exchange.transcript().find("secret-value"), std::string::npos);
    const auto transcript = d.transcript();
    ASSERT_EQ(transcript.size(), 7u);
    EXPECT_EQ(transcript[3]["params"]["mcpServers"][0]["env"], json::array());
    EXPECT_EQ(transcript[3]["params"]["mcpServers"][0]["command"], "/usr/bin/npx");
}

TEST(AcpExchange, AResumedSessionWithoutAnIdPromptsWithTheResumedOne) {
    Drive d(input_with_plugin("old-7"));
    const auto resume = d.agent(R"({"jsonrpc":"2.0","id":"initialize","result":{}})");
    ASSERT_TRUE(resume);
    EXPECT_EQ((*resume)["method"], "session/resume");
    EXPECT_EQ((*resume)["params"]["sessionId"], "old-7");
    const auto prompt = d.agent(R"({"jsonrpc":"2.0","id":"session","result":null})");
    ASSERT_TRUE(prompt);
    EXPECT_EQ((*prompt)["params"]["sessionId"], "old-7");
}

TEST(AcpExchange, FailuresClose) {
    const std::string ready = R"({"jsonrpc":"2.0","id":"initialize","result":{}})";
    struct Case {
        std::string name;
        std::vector<std::string> lines;
        std::string want;
    };
    const Case cases[] = {
        {"initialize refused", {R"({"jsonrpc":"2.0","id":"initialize","error":{"code":1,"message":"bad version"}})"},
         "bad version"},
        {"session without an id", {ready, R"({"jsonrpc":"2.0","id":"session","result":{"sessionId":4}})"},
         "the session came without an id"},
        {"session refused without a message", {ready, R"({"jsonrpc":"2.0","id":"session","error":{}})"},
         "the request was refused"},
    };
    for (const auto& c : cases) {
        Drive d(input_with_plugin());
        for (const auto& line : c.lines) d.agent(line);
        EXPECT_EQ(d.exchange.closing(), (AcpClosing{false, c.want})) << c.name;
    }

    Drive never(input_with_plugin());
    EXPECT_TRUE(never.exchange.ready_limit_applies());
    never.exchange.on_ready_deadline();
    EXPECT_EQ(never.exchange.closing(), (AcpClosing{false, "the vuravirode did not get ready in time"}));

    AcpExchange closed_input(input_with_plugin());
    closed_input.written(closed_input.initialize(), false);
    EXPECT_EQ(closed_input.closing(), (AcpClosing{false, "the vuravirode closed its input"}));
}

TEST(AcpExchange, AnswersTheAgentsRequestsAndDropsWhatIsNoJson) {
    Drive d(input_with_plugin());
    const auto before = d.exchange.transcript().size();
    EXPECT_EQ(d.agent("Loading model..."), std::nullopt);
    EXPECT_EQ(d.exchange.transcript().size(), before);
    EXPECT_EQ(d.agent(R"({"jsonrpc":"2.0","id":7,"method":"fs/read_text_file","params":{}})"),
              json::parse(R"({"error":{"code":-32601,"message":"method not supported"},"id":7,"jsonrpc":"2.0"})"));
    EXPECT_EQ(d.agent(R"({"jsonrpc":"2.0","id":{"n":1},"method":"session/request_permission","params":{"options":[{"optionId":"x","kind":"allow_once"}]}})"),
              json::parse(R"({"id":{"n":1},"jsonrpc":"2.0","result":{"outcome":{"optionId":"x","outcome":"selected"}}})"));
    // A notification, and an id of null, get no answer.
    EXPECT_EQ(d.agent(R"({"jsonrpc":"2.0","id":null,"method":"session/update","params":{}})"), std::nullopt);
    EXPECT_EQ(d.exchange.phase(), AcpPhase::initialize);
    EXPECT_EQ(d.transcript().size(), 6u);
}

TEST(AcpExchange, AStopCancelsAPromptUnderWayOrStopsTheAgentBeforeIt) {
    Drive early(input_with_plugin());
    const auto stop = early.exchange.on_stop();
    EXPECT_TRUE(stop.stop_agent);
    EXPECT_FALSE(stop.cancel);
    EXPECT_TRUE(early.exchange.frozen());
    // Frozen: the agent's lines are acted on, not recorded, and the
    // readiness limit is off.
    const auto size = early.exchange.transcript().size();
    EXPECT_TRUE(early.agent(R"({"jsonrpc":"2.0","id":"initialize","result":{}})"));
    EXPECT_GT(early.exchange.transcript().size(), size);  // the written request still is
    EXPECT_EQ(early.exchange.transcript().find(R"("result")"), std::string::npos);
    EXPECT_FALSE(early.exchange.ready_limit_applies());
    EXPECT_FALSE(early.exchange.on_refused());

    Drive prompting(input_with_plugin());
    prompting.agent(R"({"jsonrpc":"2.0","id":"initialize","result":{}})");
    prompting.agent(R"({"jsonrpc":"2.0","id":"session","result":{"sessionId":"s"}})");
    const auto cancel = prompting.exchange.on_stop();
    ASSERT_TRUE(cancel.cancel);
    EXPECT_FALSE(cancel.stop_agent);
    EXPECT_EQ(cancel.cancel->line, R"({"jsonrpc":"2.0","method":"session/cancel","params":{"sessionId":"s"}})");
    EXPECT_TRUE(prompting.exchange.transcript().ends_with(cancel.cancel->line + "\n"));
    // A failed cancel is no closing; a second stop does nothing.
    prompting.exchange.written(*cancel.cancel, false);
    EXPECT_FALSE(prompting.exchange.closing());
    const auto again = prompting.exchange.on_stop();
    EXPECT_FALSE(again.cancel || again.stop_agent);
}

// The caller learns how a write went only after the agent may have answered
// it, and a long prompt may stay half-written while the agent reads no more.
TEST(AcpExchange, APromptHandedOverButNotWrittenYet) {
    const auto prompt_handed_over = [](AcpExchange& exchange) {
        exchange.written(exchange.initialize(), true);
        const auto session = exchange.on_line(R"({"jsonrpc":"2.0","id":"initialize","result":{}})");
        // Answered before its write was reported: the answer still counts.
        const auto prompt = exchange.on_line(R"({"jsonrpc":"2.0","id":"session","result":{"sessionId":"s"}})");
        exchange.written(*session.write, true);
        return *prompt.write;
    };

    AcpExchange stopped(input_with_plugin());
    const auto prompt = prompt_handed_over(stopped);
    EXPECT_EQ(stopped.phase(), AcpPhase::prompting);
    EXPECT_TRUE(stopped.ready_limit_applies());
    const auto stop = stopped.on_stop();
    EXPECT_TRUE(stop.cancel);
    EXPECT_FALSE(stop.stop_agent);
    // The agent is being stopped: its input closing is no closing.
    stopped.written(prompt, false);
    EXPECT_FALSE(stopped.closing());

    AcpExchange late(input_with_plugin());
    (void)prompt_handed_over(late);
    late.on_ready_deadline();
    EXPECT_EQ(late.closing(), (AcpClosing{false, "the vuravirode did not get ready in time"}));

    AcpExchange written(input_with_plugin());
    written.written(prompt_handed_over(written), true);
    EXPECT_FALSE(written.ready_limit_applies());
    written.on_ready_deadline();
    EXPECT_FALSE(written.closing());
}

// A small limit: the program's 64 MiB would only make the test slow.
TEST(AcpExchange, FreezesOnceTheTranscriptReachesItsLimit) {
    constexpr std::size_t limit = 2'000'001;
    auto input = input_with_plugin();
    input.transcript_limit = limit;
    Drive d(std::move(input));
    const std::string big = R"({"jsonrpc":"2.0","method":"session/update","params":{"p":")" + std::string(250'000, 'y') + R"("}})";
    const std::string too_long = R"({"jsonrpc":"2.0","method":"x","params":")" + std::string(kTranscriptLineLimit, 'z') + R"("})";
    d.agent(too_long);
    EXPECT_EQ(d.exchange.transcript().find("zzz"), std::string::npos);
    while (!d.stopped) d.agent(big);
    EXPECT_TRUE(d.exchange.frozen());
    EXPECT_GE(d.exchange.transcript().size(), limit);
    EXPECT_LT(d.exchange.transcript().size(), limit + big.size() + 1);
    // Later lines are acted on without being recorded; what is written still is.
    const auto size = d.exchange.transcript().size();
    EXPECT_TRUE(d.agent(R"({"jsonrpc":"2.0","id":"initialize","result":{}})"));
    EXPECT_EQ(d.exchange.phase(), AcpPhase::session);
    EXPECT_GT(d.exchange.transcript().size(), size);
}

}  // namespace
}  // namespace tulv::agent
