// A text conversation end to end inside one test process: the command router
// with its gate, the real HTTP client over real sockets to the development
// service, the turn task on the shared runtime, and a fake shell playing the
// main thread and the windows that receive the events.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "conversation/conversation.h"
#include "conversation/said_report.h"
#include "conversation/seams.h"
#include "net/service_context.h"
#include "net/http_client.h"
#include "app/app.h"
#include "app/contexts.h"
#include "characters/context.h"
#include "characters/playback_state.h"
#include "core/state.h"
#include "settings/locale_store.h"
#include "support/recorded_analytics.h"
#include "support/signed_in_app.h"
#include "support/test_helpers.h"
#include "base/ids.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

struct Conversation : SignedInConversation {
    std::string invoke(std::string label, std::string command, json args = json::object()) {
        return program->invoke(std::move(label), std::move(command), std::move(args));
    }

    // The conversation's events as "name payload", in the order the windows
    // received them.
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        for (const auto& e : program->shell.emitted)
            if (e.event == "turn-opened" || e.event == "brain-message" || e.event == "reply-line" ||
                e.event == "reply-voice")
                out.push_back(e.event + " " + e.payload);
        return out;
    }
    // Plays until the turns in flight have ended and the chat is free again.
    bool settled() {
        return pump([&] {
            auto state = core::read_state(app->core());
            auto slot = app->conversation().turn_slot().lock();
            return state && !state->chat.busy && slot && !(*slot)->running.trigger;
        });
    }
    core::AppSnapshot state() { return core::read_state(app->core()).value(); }
    // The messages the analytics count as sent.
    std::size_t counted_sent() const {
        const auto events = analytics.events();
        return static_cast<std::size_t>(
            std::ranges::count(events, R"(message_sent {"character":")" + std::string(kSignedInCharacter) + R"("})"));
    }
    app::Parts make_parts() override { return analytics.parts(); }
    void SetUp() override {
        SignedInConversation::SetUp();
        analytics.clear();
    }

    RecordedAnalytics analytics;
};

TEST_F(Conversation, AMessageBecomesATurnWhoseLineReachesTheWindowsAndIsReportedSaid) {
    EXPECT_EQ(invoke("chat", "send_message", {{"text", "  你好呀 \n"}}), "ok null");
    ASSERT_TRUE(pump([&] { return count("reply-line") == 1; }));
    ASSERT_TRUE(settled());

    ASSERT_EQ(conversation->turns().size(), 1u);
    const json turn = conversation->turns()[0];
    EXPECT_EQ(turn["input"], (json{{"kind", "said"}, {"text", "你好呀"}}));
    EXPECT_EQ(turn["locale"], "zh");
    EXPECT_EQ(turn["reply"], "text");
    EXPECT_EQ(turn["speak"], true);
    EXPECT_EQ(turn["bubbles"], true);
    EXPECT_EQ(turn["replies"], true);
    EXPECT_FALSE(turn.contains("entrance"));
    EXPECT_TRUE(turn["moment"].contains("time"));
    EXPECT_TRUE(turn["moment"].contains("timeZone"));

    // The turn's id is its idempotency key and names its line.
    const std::string id = conversation->turn_keys().at(0);
    EXPECT_TRUE(is_uuid_v7_hex(id));
    const std::string line = dev_plain_reply("你好呀");
    const std::vector<std::string> want = {
        R"(brain-message {"role":"user","text":"你好呀"})",
        R"(turn-opened {"character":")" + std::string(kSignedInCharacter) + R"(","id":")" + id + R"("})",
        R"(reply-line {"claim":null,"delivery":null,"id":")" + id + R"(","text":")" + line + R"(","voiced":true})",
        R"(reply-voice {"audio":null,"id":")" + id + R"("})",
        R"(brain-message {"delivery":"text","id":")" + id + R"(","role":"character","text":")" + line + R"("})",
    };
    EXPECT_EQ(events(), want);
    EXPECT_EQ(analytics.events(),
              std::vector<std::string>{R"(message_sent {"character":")" + std::string(kSignedInCharacter) + R"("})"});

    // The pet window says the line: the service hears that the turn was presented.
    EXPECT_EQ(invoke("chat", "reply_said", {{"id", id}}), "error 只有人物窗口能回执说出口。");
    EXPECT_EQ(invoke("pet", "reply_said", {{"id", id}}), "ok null");
    ASSERT_TRUE(pump([&] { return conversation->receipts().size() == 1; }));
    EXPECT_EQ(conversation->receipts()[0], (std::pair<std::string, std::string>(std::string(kSignedInCharacter), id)));
    // Said once is settled: a second report posts nothing (once every
    // report's task has ended, whatever it posted has arrived).
    EXPECT_EQ(invoke("pet", "reply_said", {{"id", id}}), "ok null");
    ASSERT_TRUE(program->pump_until_ended({"turn_presented"}));
    EXPECT_EQ(conversation->receipts().size(), 1u);
}

// A text reply moves her on to another idle pose of her manifest.
TEST_F(Conversation, ATextReplyMovesHerToAnotherIdle) {
    namespace m = characters::manifest;
    characters::playback::CharacterMedia media;
    media.manifest.characterId = std::string(kSignedInCharacter);
    media.manifest.framings = {
        m::FramingMedia{"near", {}, {m::IdleMedia{std::nullopt, "stand", {"i1", ""}}, m::IdleMedia{std::nullopt, "sit", {"i2", ""}}}}};
    {
        auto held = app->contexts().characters->playback.media.lock();
        ASSERT_TRUE(held);
        **held = std::make_shared<const characters::playback::CharacterMedia>(std::move(media));
    }
    ASSERT_TRUE(core::change_state(app->core(), [](core::AppSnapshot& s) { s.idle_id = "i1"; }));

    EXPECT_EQ(invoke("chat", "send_message", {{"text", "在吗"}}), "ok null");
    ASSERT_TRUE(pump([&] { return count("reply-line") == 1; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(state().idle_id, std::optional<std::string>("i2"));
}

// A page that says a line the moment it learns the line has no voice, from
// the thread that routes it: as a fast page does while that thread is held up.
struct SaidAtOnceShell : LoopShell {
    std::function<void(const std::string&)> voice_known;
    void emit(std::string event, std::string payload) override {
        if (event == "reply-voice" && voice_known) voice_known(json::parse(payload).at("id").get<std::string>());
        LoopShell::emit(std::move(event), std::move(payload));
    }
};

struct SaidAtOnce : Conversation {
    std::unique_ptr<FakeShell> make_shell() override {
        auto shell = std::make_unique<SaidAtOnceShell>();
        shell->voice_known = [this](const std::string& id) { said.push_back(conversation::said_report::reply_said(*app->contexts().conversation, id)); };
        return shell;
    }
    std::vector<Result<>> said;
};

TEST_F(SaidAtOnce, ALineSaidBeforeItsRoutingHasEndedIsStillReported) {
    EXPECT_EQ(invoke("chat", "send_message", {{"text", "你好"}}), "ok null");
    ASSERT_TRUE(pump([&] { return count("reply-line") == 1; }));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(program->pump_until_ended({"turn_presented"}));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_TRUE(said[0]) << said[0].error();
    ASSERT_EQ(conversation->receipts().size(), 1u);
    EXPECT_EQ(conversation->receipts()[0].second, conversation->turn_keys().at(0));
}

TEST_F(Conversation, MessagesSentTogetherGoAsOneTurn) {
    EXPECT_EQ(invoke("chat", "send_message", {{"text", "一"}}), "ok null");
    EXPECT_EQ(invoke("chat", "send_message", {{"text", "二"}}), "ok null");
    EXPECT_EQ(invoke("chat", "send_message", {{"text", "三"}}), "ok null");
    ASSERT_TRUE(pump([&] { return count("reply-line") == 1; }));
    ASSERT_TRUE(settled());
    ASSERT_EQ(conversation->turns().size(), 1u);
    EXPECT_EQ(conversation->turns()[0]["input"]["text"], "一\n二\n三");
    EXPECT_EQ(count("turn-opened"), 1u);
    EXPECT_EQ(counted_sent(), 1u);
}

TEST_F(Conversation, AFailedTurnIsShownAsASystemLine) {
    struct Case {
        std::string name;
        DevReply reply;
        std::string want;
    };
    const Case cases[] = {
        {"an error event", DevTurnStream().task("0190a5b2c3d47abc8123456789abcdef").error("busy").answer(),
         "这一轮没回应上（busy）。"},
        {"no done before the end", DevTurnStream().reply("说到一半").answer(), "轮次事件流没有结束就断开了。"},
        {"bytes that are not UTF-8", DevTurnStream().raw("event: reply\ndata: \xff\n\n").done().answer(),
         "轮次事件流编码错误。"},
        {"a transfer cut short", DevTurnStream().reply("断了").done().broken(10), "账号服务传输中断。"},
        {"a refused turn", DevReply::error(429, "slow_down"), "网关没接这一轮（HTTP 429，slow_down）。"},
        {"a malformed line", DevTurnStream().event("reply", R"({"text":"x"})").done().answer(), "轮次表演协议错误。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        program->shell.emitted.clear();
        conversation->queue_turn(c.reply);
        EXPECT_EQ(invoke("chat", "send_message", {{"text", c.name}}), "ok null");
        ASSERT_TRUE(pump([&] { return count("brain-message") == 2; }));
        ASSERT_TRUE(settled());
        const json line{{"role", "system"}, {"text", c.want}};
        EXPECT_EQ(events().back(), "brain-message " + line.dump());
        EXPECT_EQ(count("reply-line"), 0u);
    }
    // The chat goes on after failures.
    program->shell.emitted.clear();
    EXPECT_EQ(invoke("chat", "send_message", {{"text", "还在吗"}}), "ok null");
    EXPECT_TRUE(pump([&] { return count("reply-line") == 1; }));
    // Only the message the service took is counted as sent.
    EXPECT_EQ(counted_sent(), 1u);
}

TEST_F(Conversation, AnsweredOptionsArePickedByTheirExactText) {
    conversation->queue_turn(DevTurnStream().reply("要不要出去走走？", {{"replies", {"好呀", "下次吧"}}}).done().answer());
    EXPECT_EQ(invoke("chat", "send_message", {{"text", "好无聊"}}), "ok null");
    ASSERT_TRUE(pump([&] { return count("reply-line") == 1; }));
    ASSERT_TRUE(settled());
    // Offered once the line is said, not before.
    EXPECT_TRUE(state().replyOptions.empty());
    EXPECT_EQ(invoke("game", "pick_reply_option", {{"text", "好呀"}}), "error 这个窗口不能调用。");
    EXPECT_EQ(invoke("pet", "reply_said", {{"id", conversation->turn_keys().at(0)}}), "ok null");
    ASSERT_TRUE(pump([&] { return state().replyOptions.size() == 2; }));

    EXPECT_EQ(invoke("chat", "pick_reply_option", {{"text", " 好呀"}}), "error 这个回答选项已经收起了。");
    EXPECT_EQ(invoke("pet", "pick_reply_option", {{"text", "好呀"}}), "ok null");
    EXPECT_TRUE(state().replyOptions.empty());
    ASSERT_TRUE(pump([&] { return conversation->turns().size() == 2; }));
    EXPECT_EQ(conversation->turns()[1]["input"]["text"], "好呀");
    ASSERT_TRUE(settled());
}

// Each message is a turn of its own at once.
struct UnmergedConversation : Conversation {
    app::Parts make_parts() override {
        auto parts = Conversation::make_parts();
        parts.conversation.merge_delay = 0ms;
        return parts;
    }
};

TEST_F(UnmergedConversation, TheChatHistoryIsReadBackPageByPage) {
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(invoke("chat", "send_message", {{"text", "第" + std::to_string(i) + "句"}}), "ok null");
        ASSERT_TRUE(pump([&] { return conversation->turns().size() == static_cast<std::size_t>(i + 1); }));
        ASSERT_TRUE(settled());
    }
    const auto first = invoke("chat", "chat_history", {{"character", kSignedInCharacter}});
    ASSERT_TRUE(first.starts_with("ok ")) << first;
    const json page = json::parse(first.substr(3));
    ASSERT_EQ(page["turns"].size(), kDevHistoryPage);
    EXPECT_EQ(page["turns"][0]["said"], "第11句");
    EXPECT_EQ(page["turns"][0]["reply"], dev_plain_reply("第11句"));
    EXPECT_EQ(page["more"], true);

    const json before = page["turns"].back()["at"];
    const auto second = invoke("chat", "chat_history", {{"character", kSignedInCharacter}, {"before", before}});
    ASSERT_TRUE(second.starts_with("ok ")) << second;
    const json older = json::parse(second.substr(3));
    EXPECT_EQ(older["turns"].size(), 12u - kDevHistoryPage);
    EXPECT_EQ(older["turns"].back()["said"], "第0句");
    EXPECT_EQ(older["more"], false);

    EXPECT_EQ(invoke("pet", "chat_history", {{"character", kSignedInCharacter}}),
              "error 只有聊天窗口能看聊天记录。");
    EXPECT_EQ(invoke("chat", "chat_history", {{"character", "0190A5B2C3D47ABCA123456789ABCDEF"}}),
              "error 人物 ID 无效。");
}

// The turns wait on their way to the service until `go`.
struct HeldConversation : UnmergedConversation {
    // Says it was asked, then holds the turn until `go`.
    struct HeldGateway final : conversation::Gateway {
        explicit HeldGateway(HeldConversation& test) : test(test), held(test.go.get_future().share()) {}
        net::ServiceHandle service() override {
            test.asked = true;
            held.wait();
            return test.app->service();
        }
        HeldConversation& test;
        std::shared_future<void> held;
    };
    app::Parts make_parts() override {
        auto parts = UnmergedConversation::make_parts();
        parts.gateway = std::make_shared<HeldGateway>(*this);
        return parts;
    }
    std::promise<void> go;
    std::atomic<bool> asked{false};
};

TEST_F(HeldConversation, MessagesLeftWithoutATurnAreShownAsNotTaken) {
    // The turn is held on its way to the service while two more messages
    // queue behind it and the character goes away.
    EXPECT_EQ(invoke("chat", "send_message", {{"text", "一"}}), "ok null");
    ASSERT_TRUE(pump([&] { return asked.load(); }));
    EXPECT_EQ(invoke("chat", "send_message", {{"text", "二"}}), "ok null");
    EXPECT_EQ(invoke("chat", "send_message", {{"text", "三"}}), "ok null");
    ASSERT_TRUE(core::change_state(app->core(), [](core::AppSnapshot& s) { s.characterId.reset(); }));
    go.set_value();

    ASSERT_TRUE(settled());
    // The turn's last step frees the chat, then tells it.
    ASSERT_TRUE(program->pump_until_ended({"turn"}));
    program->shell.drain_main();
    // The first turn's answer is dropped for the newer messages, which can
    // no longer start a turn: the chat says so instead of waiting forever.
    const auto seen = events();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), R"(brain-message {"role":"system","text":"还有几条没回完，这条先没收，等一下再发。"})");
    EXPECT_EQ(count("reply-line"), 0u);
    EXPECT_EQ(conversation->turns().size(), 1u);
}

TEST_F(Conversation, WithoutACharacterAMessageIsRefusedInTheChat) {
    ASSERT_TRUE(core::change_state(app->core(), [](core::AppSnapshot& s) { s.characterId.reset(); }));
    EXPECT_EQ(invoke("chat", "send_message", {{"text", "有人吗"}}), "error 还有几条没回完，这条先没收，等一下再发。");
    ASSERT_TRUE(program->pump_until_ended({"turn"}));
    program->shell.drain_main();
    EXPECT_EQ(events(), (std::vector<std::string>{
                            R"(brain-message {"role":"system","text":"还有几条没回完，这条先没收，等一下再发。"})"}));
    EXPECT_TRUE(conversation->turns().empty());
}

}  // namespace
}  // namespace tulv::testing
