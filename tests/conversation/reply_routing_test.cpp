#include "conversation/reply_routing.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "conversation/replies_env.h"

namespace tulv::conversation::reply_routing {
namespace {

using nlohmann::json;
using conversation::ReplySource;
using conversation::ReplyTrigger;
using testing::show;
namespace te = conversation::turn_events;

te::TurnLine line(std::string text = "  hello  ", std::optional<te::Later> later = std::nullopt) {
    te::TurnLine l;
    l.text = std::move(text);
    l.later = std::move(later);
    return l;
}

TurnReply reply(std::string exchange, bool text_only = true, ReplyTrigger trigger = ReplyTrigger::user) {
    TurnReply r;
    r.source = ReplySource{"char", std::move(exchange), trigger, std::nullopt};
    r.parent = reply_queue::Parent{"turn-1", {}};
    r.text_only = text_only;
    return r;
}

class RoutingTest : public ::testing::Test {
protected:
    Result<> route(const te::TurnLine& l, const TurnReply& r) { return route_turn_replies(env.replies, q, l, r); }

    std::size_t records() {
        auto list = env.replies.deliveries().lock();
        return (*list)->size();
    }

    testing::RepliesEnv env;
    ReplyQueue q;
};

TEST_F(RoutingTest, TextRepliesAndTheirVoice) {
    struct Case {
        std::string name;
        Voice voice;
        std::vector<std::string> events;
        json line_event;
        json voice_event;
        bool voice_missing_logged;
    };
    const Case cases[] = {
        {"voiced with audio", te::Speech{"QUJD", std::vector<double>{0.0, 1.5}},
         {"reply-line", "reply-voice", "brain-message"},
         json::parse(R"({"id":"x","text":"hello","voiced":true,"delivery":null,"claim":null})"),
         json::parse(R"({"id":"x","audio":"data:audio/mpeg;base64,QUJD","marks":[0.0,1.5]})"), false},
        {"audio without marks", te::Speech{"QUJD", std::nullopt}, {"reply-line", "reply-voice", "brain-message"},
         json::parse(R"({"id":"x","text":"hello","voiced":true,"delivery":null,"claim":null})"),
         json::parse(R"({"id":"x","audio":"data:audio/mpeg;base64,QUJD","marks":null})"), false},
        {"voiced but missing", VoiceMissing{}, {"reply-line", "reply-voice", "brain-message"},
         json::parse(R"({"id":"x","text":"hello","voiced":true,"delivery":null,"claim":null})"),
         json::parse(R"({"id":"x","audio":null})"), true},
        {"not voiced", NotVoiced{}, {"reply-line", "brain-message"},
         json::parse(R"({"id":"x","text":"hello","voiced":false,"delivery":null,"claim":null})"), json(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::RepliesEnv e;
        ReplyQueue lq;
        auto r = reply("x");
        r.voice = c.voice;
        EXPECT_EQ(show(route_turn_replies(e.replies, lq, line(), r)), "ok");
        EXPECT_EQ(e.event_names(), c.events);
        EXPECT_EQ(e.events[0].second, c.line_event);
        if (!c.voice_event.is_null()) {
            EXPECT_EQ(e.events[1].second, c.voice_event);
        }
        EXPECT_EQ(e.events.back().second,
                  json::parse(R"({"role":"character","text":"hello","delivery":"text","id":"x"})"));
        EXPECT_EQ(e.logged("conversation", "reply_voice_missing").size(), c.voice_missing_logged ? 1u : 0u);
        const auto routed = e.logged("conversation", "reply_routed");
        ASSERT_EQ(routed.size(), 1u);
        EXPECT_EQ(routed[0]["requestId"], "turn-1");
        EXPECT_EQ(routed[0]["data"], json::parse(R"({"delivery":"text","observation":false,"text":"hello"})"));
        const auto states = e.logged("conversation", "delivery_state");
        ASSERT_EQ(states.size(), 1u);
        EXPECT_EQ(states[0]["data"]["state"], "played");
        EXPECT_EQ(states[0]["data"]["reason"], "text_reply");
        EXPECT_EQ(e.rotations, 1);
    }
}

TEST_F(RoutingTest, CardAndClaimTravelWithTheLine) {
    auto r = reply("x");
    r.card = te::Delivery{"run1", "Report"};
    r.claim = 7;
    ASSERT_TRUE(route(line(), r));
    EXPECT_EQ(env.events[0].second["delivery"], json::parse(R"({"run":"run1","title":"Report"})"));
    EXPECT_EQ(env.events[0].second["claim"], 7);
}

TEST_F(RoutingTest, RefusalsLeaveNoTrace) {
    ASSERT_TRUE(route(line(), reply("x")));
    const auto events_before = env.events.size();
    EXPECT_EQ(show(route(line(), reply("x", false))), "error: 本轮已经提交过表演计划，不能重复生成同一轮回复。");
    env.companion.state.character_id = "other";
    EXPECT_EQ(show(route(line(), reply("y"))), "error: 角色已切换，这条回复未交给其他角色。");
    env.companion.poisoned = true;
    EXPECT_EQ(show(route(line(), reply("z"))), "error: 状态异常。");
    env.companion.poisoned = false;
    env.companion.state.character_id = "char";
    env.replies.deliveries().lock()->poison();
    EXPECT_EQ(show(route(line(), reply("w"))), "error: 交流状态异常。");
    EXPECT_EQ(env.events.size(), events_before);
}

TEST_F(RoutingTest, TheVideoQueueLimit) {
    struct Case { std::string name; std::size_t waiting; bool active; bool text_only; std::string want; };
    const Case cases[] = {
        {"15 waiting, none active: video accepted", 15, false, false, "ok"},
        {"15 waiting and one active: video refused", 15, true, false,
         "error: 视频回复队列已满，请等当前回复播放后再试。"},
        {"15 waiting and one active: text accepted", 15, true, true, "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::RepliesEnv e;
        ReplyQueue lq;
        for (std::size_t i = 0; i < c.waiting; ++i)
            lq.waiting.push_back(reply_queue::WaitingEntry{"t", ReplySegment{}, false});
        if (c.active) lq.active_reply_id = "active";
        // Nothing may start meanwhile, so the count stays as set up.
        e.companion.state.phase = Phase::generating;
        EXPECT_EQ(show(route_turn_replies(e.replies, lq, line(), reply("x", c.text_only))), c.want);
        const auto full = e.logged("conversation", "reply_queue_full");
        if (c.want == "ok") {
            EXPECT_TRUE(full.empty());
        } else {
            ASSERT_EQ(full.size(), 1u);
            EXPECT_EQ(full[0]["level"], "warn");
            EXPECT_EQ(full[0]["requestId"], "turn-1");
            EXPECT_EQ(full[0]["data"], json::parse(R"({"queued":16,"limit":16})"));
            EXPECT_TRUE(e.events.empty());
            auto list = e.replies.deliveries().lock();
            EXPECT_TRUE((*list)->empty());
        }
    }
}

TEST_F(RoutingTest, VideoReplyIsQueuedReportedAndDispatched) {
    env.consented = true;
    auto r = reply("x", false, ReplyTrigger::outreach);
    ASSERT_TRUE(route(line("hi", te::LaterPose{"sit"}), r));
    EXPECT_EQ(env.event_names(), (std::vector<std::string>{"brain-message"}));
    EXPECT_EQ(env.events[0].second, json::parse(R"({"role":"character","text":"hi","delivery":"video","id":"x"})"));
    EXPECT_EQ(env.generations.size(), 1u);
    ASSERT_TRUE(q.active);
    EXPECT_EQ(q.active->segment.pose_later->target, "sit");
    EXPECT_TRUE(q.active->observation);
    EXPECT_TRUE(env.poses.empty());
    EXPECT_EQ(env.diagnostics, (std::vector<std::string>{"queued/queue/-", "generating/generation/-"}));
    EXPECT_EQ(env.logged("conversation", "reply_routed").at(0)["data"]["observation"], true);
    EXPECT_EQ(env.rotations, 0);
}

TEST_F(RoutingTest, Followups) {
    struct Case {
        std::string name;
        std::optional<te::Later> later;
        ReplyTrigger trigger;
        bool text_only;
        bool another_preparing;
        int rotations;
        std::vector<std::string> poses;
        std::vector<std::string> prepared;
        std::string skipped;  // module/reason of "later_skipped", or empty
    };
    const Case cases[] = {
        {"text, user, no later: rotates", std::nullopt, ReplyTrigger::user, true, false, 1, {}, {}, ""},
        {"text, arrival: no rotation", std::nullopt, ReplyTrigger::arrival, true, false, 0, {}, {}, ""},
        {"text, pose later: pose change, no rotation", te::LaterPose{"sit"}, ReplyTrigger::user, true, false, 0,
         {"sit"}, {}, ""},
        {"text, action later: skipped", te::LaterAction{"wave", std::nullopt}, ReplyTrigger::user, true, false, 1, {},
         {}, "conversation/text_reply"},
        {"video, action later: prepared", te::LaterAction{"wave", std::nullopt}, ReplyTrigger::user, false, false, 0,
         {}, {"wave"}, ""},
        {"video, action while another prepares: skipped", te::LaterAction{"wave", std::nullopt}, ReplyTrigger::user,
         false, true, 0, {}, {}, "generation/another_later_preparing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::RepliesEnv e;
        ReplyQueue lq;
        if (c.another_preparing) lq.later = reply_queue::LaterPreparation{"char", "dance", TaskHandle(), "later-1"};
        ASSERT_TRUE(route_turn_replies(e.replies, lq, line("hi", c.later), reply("x", c.text_only, c.trigger)));
        EXPECT_EQ(e.rotations, c.rotations);
        EXPECT_EQ(e.poses, c.poses);
        EXPECT_EQ(e.prepared, c.prepared);
        std::string skipped;
        for (const auto* module : {"conversation", "generation"})
            for (const auto& l : e.logged(module, "later_skipped"))
                skipped = std::string(module) + "/" + l["data"]["reason"].get<std::string>();
        EXPECT_EQ(skipped, c.skipped);
    }
}

TEST_F(RoutingTest, LoggedSkipsCarryTheirFields) {
    ASSERT_TRUE(route(line("hi", te::LaterAction{"wave", "bye"}), reply("x")));
    EXPECT_EQ(env.logged("conversation", "later_skipped").at(0)["data"],
              json::parse(R"({"reason":"text_reply","later":{"kind":"action","action":"wave","text":"bye"}})"));
    q.later = reply_queue::LaterPreparation{"char", "dance", TaskHandle(), "later-1"};
    ASSERT_TRUE(route(line("hi", te::LaterAction{"wave", std::nullopt}), reply("y", false)));
    EXPECT_EQ(env.logged("generation", "later_skipped").at(0)["data"],
              json::parse(R"({"reason":"another_later_preparing","preparing":"dance","exchangeId":"y","action":"wave"})"));
}

TEST_F(RoutingTest, SideFailuresAreLoggedAndRoutingGoesOn) {
    env.consent_error = "无法读取诊断授权。";
    env.emit_error = "窗口不在了。";
    EXPECT_EQ(show(route(line(), reply("x", false))), "ok");
    EXPECT_EQ(env.logged("conversation", "delivery_consent_unavailable").at(0)["data"],
              json::parse(R"({"error":"无法读取诊断授权。"})"));
    EXPECT_EQ(env.logged("conversation", "reply_event_failed").at(0)["data"], json::parse(R"({"error":"窗口不在了。"})"));
    EXPECT_TRUE(env.diagnostics.empty());
    EXPECT_EQ(env.generations.size(), 1u);
}

TEST_F(RoutingTest, TheRingIsTrimmedBeforeAppending) {
    {
        auto list = env.replies.deliveries().lock();
        for (int i = 0; i < 96; ++i)
            (*list)->push_back(delivery::DeliveryRecord{"old" + std::to_string(i), {}, "", DeliveryState::played, std::nullopt});
    }
    ASSERT_TRUE(route(line(), reply("x")));
    auto list = env.replies.deliveries().lock();
    EXPECT_EQ((*list)->size(), 96u);
    EXPECT_EQ((*list)->front().id, "old1");
}

}  // namespace
}  // namespace tulv::conversation::reply_routing
