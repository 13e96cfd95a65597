// The turn slot's rules as the application applies them. The merge wait is
// set far beyond the test and the way to the service is held shut until the
// test ends, so every started turn stays running where the test can look at
// it; nothing here reaches a service. The player's locale is set: a turn
// that lacked it would fail and end on its own, as soon as its task ran.
#include "conversation/turn_runner.h"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "conversation/chat_message.h"
#include "app/contexts.h"
#include "conversation/context.h"
#include "conversation/conversation.h"
#include "conversation/seams.h"
#include "core/state.h"
#include "support/app_fixture.h"

namespace tulv::conversation::turn_runner {
namespace {

using namespace std::chrono_literals;
using conversation::ReplyTrigger;
using testing::show;
namespace to = turn_opener;

struct TurnSlotRules : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(core::change_state(f.app->core(), [](core::AppSnapshot& s) { s.characterId = "c"; }));
        **f.app->core().catalogue.state.locale.lock() = "zh";
    }
    // "user #2 pending=3", "idle".
    std::string slot() {
        auto locked = f.app->conversation().turn_slot().lock();
        if (!locked) return "broken";
        const auto& running = (*locked)->running;
        if (!running.trigger) return "idle pending=" + std::to_string((*locked)->pending.size());
        return std::string(conversation::reply_trigger_text(*running.trigger)) + " #" +
               std::to_string(running.number) + " pending=" + std::to_string((*locked)->pending.size());
    }
    void TearDown() override {
        opened.set_value();
        f.runtime.stop();
    }
    bool busy() { return core::read_state(f.app->core()).value().chat.busy; }
    bool open(to::TurnOpener opener) { return update_companion_state(*f.app->contexts().conversation, std::move(opener)); }

    // Holds each turn on its way to the service until the test ends; no
    // service behind it.
    struct HeldGateway final : Gateway {
        explicit HeldGateway(std::shared_future<void> held) : held(std::move(held)) {}
        net::ServiceHandle service() override {
            held.wait();
            return net::ServiceHandle{};
        }
        std::shared_future<void> held;
    };
    // A turn waits for the next lines a long time, then is held on its way
    // to the service until the test ends.
    app::Parts held_parts() {
        app::Parts parts;
        parts.conversation.merge_delay = 1h;
        parts.gateway = std::make_shared<HeldGateway>(opened.get_future().share());
        return testing::without_entrance_or_game(std::move(parts));
    }

    std::promise<void> opened;
    testing::AppFixture f{{}, {}, {}, [this](Runtime&) { return held_parts(); }};
};

TEST_F(TurnSlotRules, MessagesWaitBehindAChatTurnUpToFive) {
    EXPECT_TRUE(open(to::Message{"0"}));
    EXPECT_EQ(slot(), "user #1 pending=0");
    EXPECT_TRUE(busy());
    for (int i = 1; i <= 5; ++i) EXPECT_TRUE(open(to::Message{std::to_string(i)}));
    EXPECT_EQ(slot(), "user #1 pending=5");
    EXPECT_FALSE(open(to::Message{"6"}));
    EXPECT_FALSE(open(to::MessageWithFile{"7", "d"}));
    EXPECT_EQ(slot(), "user #1 pending=5");
}

TEST_F(TurnSlotRules, OnlyTheMessageOfThePlayerReplacesAnotherTurn) {
    struct Step {
        to::TurnOpener opener;
        bool opened;
        std::string slot;
    };
    const Step steps[] = {
        {to::Summon{}, true, "summon #1 pending=0"},
        {to::Outreach{"hi"}, false, "summon #1 pending=0"},
        {to::Arrival{}, false, "summon #1 pending=0"},
        {to::Message{"hi"}, true, "user #2 pending=0"},
        {to::Summon{}, false, "user #2 pending=0"},
        {to::FriendFile{"d"}, false, "user #2 pending=0"},
        {to::MessageWithFile{"look", "d"}, true, "user #2 pending=1"},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(open(steps[i].opener), steps[i].opened);
        EXPECT_EQ(slot(), steps[i].slot);
    }
}

TEST_F(TurnSlotRules, NoCharacterOrABrokenSlotRefusesEveryOpener) {
    ASSERT_TRUE(core::change_state(f.app->core(), [](core::AppSnapshot& s) { s.characterId.reset(); }));
    EXPECT_FALSE(open(to::Message{"hi"}));
    EXPECT_FALSE(open(to::Summon{}));
    EXPECT_EQ(slot(), "idle pending=0");
    EXPECT_FALSE(busy());

    ASSERT_TRUE(core::change_state(f.app->core(), [](core::AppSnapshot& s) { s.characterId = "c"; }));
    f.app->conversation().turn_slot().lock().value().poison();
    EXPECT_FALSE(open(to::Message{"hi"}));
}

TEST_F(TurnSlotRules, AMessageIsCheckedBeforeAnythingHappens) {
    struct Case {
        std::string name;
        std::string text;
        std::string want;
    };
    std::string most, over;
    for (int i = 0; i < 2000; ++i) most += "话";
    over = most + "话";
    const Case cases[] = {
        {"empty", "", "error: 消息为空。"},
        {"only white space", " \t\n\u3000", "error: 消息为空。"},
        {"2001 characters", over, "error: 消息太长，请精简到 2000 字以内。"},
        {"2000 characters with space around", "  " + most + "\n", "ok: " + most},
        {"trimmed", "  你好 ", "ok: 你好"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(chat_message::check_message(c.text)), c.want);
    }
    EXPECT_EQ(show(chat_message::accept_chat_message(*f.app->contexts().conversation, " ", std::nullopt)), "error: 消息为空。");
    EXPECT_EQ(show(chat_message::accept_chat_message(*f.app->contexts().conversation, over, std::nullopt)),
              "error: 消息太长，请精简到 2000 字以内。");
    EXPECT_EQ(slot(), "idle pending=0");
    EXPECT_TRUE(std::ranges::none_of(f.shell.emitted, [](const auto& e) { return e.event == "brain-message"; }));
}

TEST_F(TurnSlotRules, ABusyRefusalIsShownAndInterruptsNothing) {
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(open(to::Message{std::to_string(i)}));
    {
        auto queue = f.app->conversation().replies().reply_queue().lock_ignoring_poison();
        conversation::reply_queue::ReplySegment segment;
        segment.source = conversation::ReplySource{"c", "x", ReplyTrigger::user, std::nullopt};
        queue->waiting.push_back({"waiting line", segment, false});
    }
    f.shell.emitted.clear();
    EXPECT_EQ(show(chat_message::accept_chat_message(*f.app->contexts().conversation, "停一下。", std::nullopt)),
              "error: 还有几条没回完，这条先没收，等一下再发。");
    ASSERT_EQ(f.shell.emitted.size(), 1u);
    EXPECT_EQ(f.shell.emitted[0].payload, R"({"role":"system","text":"还有几条没回完，这条先没收，等一下再发。"})");
    EXPECT_EQ(f.app->conversation().replies().reply_queue().lock_ignoring_poison()->waiting.size(), 1u);
}

TEST_F(TurnSlotRules, AnAcceptedMessageAnswersTheOptionsAndClearsTheLastLine) {
    ASSERT_TRUE(core::change_state(f.app->core(), [](core::AppSnapshot& s) { s.replyOptions = {"好", "不"}; }));
    {
        auto locked = f.app->conversation().turn_slot().lock();
        (*locked)->last_routed = turn_slot::LastRouted{"r", "c", {"好", "不"}, 7};
    }
    f.shell.emitted.clear();
    EXPECT_EQ(show(chat_message::accept_chat_message(*f.app->contexts().conversation, " 好 ", std::nullopt)), "ok");
    EXPECT_TRUE(core::read_state(f.app->core()).value().replyOptions.empty());
    EXPECT_FALSE((*f.app->conversation().turn_slot().lock())->last_routed);
    EXPECT_EQ(f.shell.emitted.back().event, "brain-message");
    EXPECT_EQ(f.shell.emitted.back().payload, R"({"role":"user","text":"好"})");
}

}  // namespace
}  // namespace tulv::conversation::turn_runner
