#include "conversation/chat_intent.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "conversation/conversation.h"
#include "app/command_table.h"
#include "commands/router.h"
#include "core/state.h"
#include "support/app_fixture.h"
#include "support/fake_command_calls.h"

namespace tulv::conversation::chat_intent {
namespace {

using nlohmann::json;
using testing::show;

std::string chars(std::size_t n, std::string_view one = "字") {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += one;
    return out;
}

TEST(ChatIntentRules, PrefillDraftAndDay) {
    struct Prefill {
        std::string name;
        std::string text;
        std::string want;
    };
    const Prefill prefills[] = {
        {"a line", "你好", "ok"},
        {"three spaces", "   ", "error: 预填的话无效。"},
        {"empty", "", "error: 预填的话无效。"},
        {"2000 characters", chars(2000), "ok"},
        {"2001 characters", chars(2001), "error: 预填的话无效。"},
        {"2000 with spaces around counts them", " " + chars(1998) + "  ", "error: 预填的话无效。"},
    };
    for (const auto& c : prefills) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(check_prefill(c.text)), c.want);
    }

    struct Join {
        std::string name;
        std::optional<std::string> old;
        std::string text;
        std::string want;
    };
    const Join joins[] = {
        {"no draft", std::nullopt, " B ", " B "},
        {"a draft gains a line", "A  ", "B", "A\nB"},
        {"trailing line feeds go too", "A\n\n", "B", "A\nB"},
        {"a blank draft is replaced", " \n ", "B", "B"},
        {"leading space of the draft stays", "  A", "B", "  A\nB"},
    };
    for (const auto& c : joins) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(join_draft(c.old, c.text), c.want);
    }

    struct Day {
        std::string day;
        bool ok;
    };
    const Day days[] = {
        {"2026-12-13", true}, {"2026-13-45", true}, {"2026-1-13", false}, {"2026/12/13", false},
        {"2026-12-13T00:00", false}, {"２０２６-12-13", false}, {"", false}, {"abcd-ef-gh", false},
    };
    for (const auto& c : days) {
        SCOPED_TRACE(c.day);
        EXPECT_EQ(show(check_day(c.day)), c.ok ? "ok" : "error: 日期无效。");
    }
}

struct ChatIntentCommands : ::testing::Test {
    void SetUp() override {
        handler = app::command_invoke_handler(*f.app, testing::gated_services());
        // The intent commands bring the chat up beside the character.
        f.shell.windows["pet"].size = {540, 450};
    }
    std::string invoke(std::string label, std::string command, json args = json::object()) {
        std::string out = "no answer";
        handler(shell::InvokeRequest{std::move(label), std::move(command), shell::BodyKind::json, args.dump()},
                [&](shell::InvokeResult r) { out = r ? "ok " + r->dump() : "error " + r.error(); });
        return out;
    }
    std::size_t intents() const {
        return std::ranges::count_if(f.shell.emitted, [](const auto& e) {
            return e.event == "chat-intent" && e.target == std::optional<std::string>("chat") && e.payload == "null";
        });
    }
    Intent& intent() { return f.app->conversation().intent(); }

    testing::AppFixture f;
    shell::InvokeHandler handler;
};

TEST_F(ChatIntentCommands, WindowsAndArgumentsAreCheckedFirst) {
    struct Case {
        std::string label;
        std::string command;
        json args;
        std::string want;
    };
    const Case cases[] = {
        {"chat", "compose_to_her", {{"text", "hi"}}, "error 这个窗口不能调用。"},
        {"game", "compose_to_her", json::object(), "error invalid args `text` for command `compose_to_her`: "},
        {"chat", "chat_with_voice", json::object(), "error 请在桌面人物上使用语音输入。"},
        {"game", "chat_with_voice", json::object(), "error 请在桌面人物上使用语音输入。"},
        {"pet", "talk_about_day", {{"day", "2026-12-13"}}, "error 这个窗口不能调用。"},
        {"game", "talk_about_day", {{"day", 20261213}}, "error invalid args `day` for command `talk_about_day`: "},
        {"game", "take_chat_intent", json::object(), "error 只有聊天窗口可以调用。"},
        {"pet", "save_chat_draft", {{"text", ""}}, "error 只有聊天窗口可以调用。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " from " + c.label);
        EXPECT_TRUE(invoke(c.label, c.command, c.args).starts_with(c.want));
    }
    EXPECT_EQ(intents(), 0u);
    EXPECT_EQ(invoke("chat", "take_chat_intent"), R"(ok {"draft":null,"unsent":"","voice":false})");
}

TEST_F(ChatIntentCommands, DraftsGatherUntilTheChatTakesThem) {
    EXPECT_EQ(invoke("game", "compose_to_her", {{"text", "   "}}), "error 预填的话无效。");
    EXPECT_EQ(intents(), 0u);
    EXPECT_EQ(invoke("game", "compose_to_her", {{"text", "第一句  "}}), "ok null");
    EXPECT_EQ(invoke("game", "compose_to_her", {{"text", " 第二句"}}), "ok null");
    EXPECT_EQ(invoke("pet", "chat_with_voice"), "ok null");
    EXPECT_EQ(intents(), 3u);
    EXPECT_EQ(invoke("chat", "save_chat_draft", {{"text", "没发的"}}), "ok null");

    EXPECT_EQ(invoke("chat", "take_chat_intent"), R"(ok {"draft":"第一句\n 第二句","unsent":"没发的","voice":true})");
    EXPECT_EQ(invoke("chat", "take_chat_intent"), R"(ok {"draft":null,"unsent":"没发的","voice":false})");

    // Closing the chat drops what waits, never the unsent text.
    EXPECT_EQ(invoke("game", "compose_to_her", {{"text", "A"}}), "ok null");
    chat_window_closed(intent());
    EXPECT_EQ(invoke("chat", "take_chat_intent"), R"(ok {"draft":null,"unsent":"没发的","voice":false})");
}

TEST_F(ChatIntentCommands, TheUnsentTextKeepsItsLimit) {
    EXPECT_EQ(invoke("chat", "save_chat_draft", {{"text", chars(10000, "a")}}), "ok null");
    EXPECT_EQ(invoke("chat", "save_chat_draft", {{"text", chars(10001, "a")}}), "error 草稿太长。");
    EXPECT_EQ(**intent().unsent.lock(), chars(10000, "a"));
    EXPECT_EQ(invoke("chat", "save_chat_draft", {{"text", ""}}), "ok null");
    EXPECT_EQ(**intent().unsent.lock(), "");
}

TEST_F(ChatIntentCommands, ADayIsSetThroughTheSnapshot) {
    const auto day = [&] { return core::read_state(f.app->core()).value().chat.dayContext; };
    EXPECT_EQ(invoke("game", "talk_about_day", {{"day", "2026/12/13"}}), "error 日期无效。");
    EXPECT_EQ(day(), std::nullopt);
    EXPECT_EQ(invoke("game", "talk_about_day", {{"day", "2026-13-45"}}), "ok null");
    EXPECT_EQ(day(), std::optional<std::string>("2026-13-45"));
    EXPECT_EQ(intents(), 1u);
    // Leaving the topic clears it and opens nothing.
    EXPECT_EQ(invoke("chat", "talk_about_day", {{"day", nullptr}}), "ok null");
    EXPECT_EQ(day(), std::nullopt);
    EXPECT_EQ(invoke("chat", "talk_about_day"), "ok null");
    EXPECT_EQ(intents(), 1u);
    // The pending intent is not touched by a day.
    EXPECT_EQ(invoke("chat", "take_chat_intent"), R"(ok {"draft":null,"unsent":"","voice":false})");
}

TEST_F(ChatIntentCommands, ABrokenLockLosesNothingAlreadyWaiting) {
    EXPECT_EQ(invoke("game", "compose_to_her", {{"text", "留着"}}), "ok null");
    intent().unsent.lock().value().poison();
    EXPECT_EQ(invoke("chat", "take_chat_intent"), "error 聊天状态异常。");
    EXPECT_TRUE(chat_in_use(intent()));
    // The draft is still there for a later take.
    EXPECT_EQ((*intent().pending.lock())->draft, std::optional<std::string>("留着"));
}

TEST_F(ChatIntentCommands, TheChatIsInUseWhileItHoldsText) {
    EXPECT_FALSE(chat_in_use(intent()));
    EXPECT_EQ(invoke("chat", "save_chat_draft", {{"text", " \n"}}), "ok null");
    EXPECT_FALSE(chat_in_use(intent()));
    EXPECT_EQ(invoke("game", "compose_to_her", {{"text", "x"}}), "ok null");
    EXPECT_TRUE(chat_in_use(intent()));
    EXPECT_EQ(invoke("chat", "take_chat_intent").substr(0, 3), "ok ");
    EXPECT_FALSE(chat_in_use(intent()));
    EXPECT_EQ(invoke("chat", "save_chat_draft", {{"text", "草稿"}}), "ok null");
    EXPECT_TRUE(chat_in_use(intent()));
}

}  // namespace
}  // namespace tulv::conversation::chat_intent
