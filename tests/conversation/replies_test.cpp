#include "conversation/replies.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "conversation/replies_env.h"

namespace tulv::conversation {
namespace {

using nlohmann::json;
using S = DeliveryState;
using conversation::ReplySource;
using conversation::ReplyTrigger;
using testing::show;

// A waiting segment with its delivery record.
ReplySegment segment(testing::RepliesEnv& env, std::string exchange, std::string delivery,
                     ReplyTrigger trigger = ReplyTrigger::user, std::optional<double> expires = std::nullopt) {
    ReplySegment s;
    s.source = ReplySource{"char", exchange, trigger, expires};
    s.parent = reply_queue::Parent{"turn-" + exchange, env.mono};
    s.delivery_id = delivery;
    s.enqueued_at = env.mono;
    auto records = env.replies.deliveries().lock();
    (*records)->push_back(delivery::DeliveryRecord{delivery, *s.source, "line " + delivery, S::queued, std::nullopt});
    return s;
}

std::string state_of(testing::RepliesEnv& env, std::string_view delivery) {
    auto records = env.replies.deliveries().lock();
    for (const auto& r : **records)
        if (r.id == delivery)
            return std::string(conversation::delivery_state_text(r.state)) + (r.reason ? "/" + *r.reason : "");
    return "none";
}

class RepliesTest : public ::testing::Test {
protected:
    ReplySegment segment(std::string exchange, std::string delivery, ReplyTrigger trigger = ReplyTrigger::user,
                         std::optional<double> expires = std::nullopt) {
        return conversation::segment(env, std::move(exchange), std::move(delivery), trigger, expires);
    }

    static void wait(ReplyQueue& q, ReplySegment s, bool observation = false) {
        ASSERT_TRUE(reply_queue::push_reply_segment(q, "t", std::move(s), observation));
    }

    std::string state_of(std::string_view delivery) { return conversation::state_of(env, delivery); }

    testing::RepliesEnv env;
    ReplyQueue q;
};

TEST_F(RepliesTest, DeliveryStateChangesAreLoggedOnce) {
    segment("x1", "d1");
    struct Step { S to; std::optional<std::string> reason; std::string want; };
    const Step steps[] = {
        {S::generating, std::nullopt, "generating"},
        {S::queued, std::nullopt, "generating"},
        {S::ready, std::nullopt, "ready"},
        {S::played, "player_completed_not_proof_of_hearing", "played/player_completed_not_proof_of_hearing"},
        {S::failed, "playback_failed", "played/player_completed_not_proof_of_hearing"},
        {S::cancelled, "new_user_input", "played/player_completed_not_proof_of_hearing"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.want);
        env.replies.report_delivery_state(std::string("d1"), std::nullopt, step.to, step.reason);
        EXPECT_EQ(state_of("d1"), step.want);
    }
    env.replies.report_delivery_state(std::string("unknown"), std::nullopt, S::played, std::nullopt);
    env.replies.report_delivery_state(std::nullopt, std::nullopt, S::played, std::nullopt);
    const auto lines = env.logged("conversation", "delivery_state");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2]["requestId"], "d1");
    EXPECT_EQ(lines[2]["level"], "info");
    EXPECT_EQ(lines[2]["data"],
              json::parse(R"({"id":"d1","reason":"player_completed_not_proof_of_hearing","source":{"character_id":"char",)"
                          R"("exchange_id":"x1","expires_at_ms":null,"trigger":"user"},"state":"played","text":"line d1"})"));
}

TEST_F(RepliesTest, DiagnosticsHearOnlyOfConsentedReplies) {
    auto s = segment("x1", "d1");
    env.replies.report_delivery_state(s, S::generating, std::nullopt);
    s.diagnostics = ReplyDiagnostics{{"sess", "x1", "d1", "user"}, nullptr};
    env.replies.report_delivery_state(s, S::failed, "generation_failed");
    EXPECT_EQ(env.diagnostics, (std::vector<std::string>{"failed/-/-"}));
}

TEST_F(RepliesTest, QueueHoldsSixteenCountingTheActiveReply) {
    for (int i = 0; i < 15; ++i) wait(q, segment("x" + std::to_string(i), "d" + std::to_string(i)));
    q.active_reply_id = "active";
    EXPECT_EQ(show(reply_queue::push_reply_segment(q, "t", segment("y", "dy"), false)),
              "error: 视频回复队列已满，请等当前回复播放后再试。");
    q.active_reply_id.reset();
    EXPECT_EQ(show(reply_queue::push_reply_segment(q, "t", segment("y", "dy"), false)), "ok");
    EXPECT_EQ(q.waiting.size(), 16u);
    EXPECT_EQ(show(reply_queue::push_reply_segment(q, "t", segment("z", "dz"), false)),
              "error: 视频回复队列已满，请等当前回复播放后再试。");
}

TEST_F(RepliesTest, DispatchStartsTheOldestAndPublishes) {
    wait(q, segment("x1", "d1"));
    wait(q, segment("x2", "d2"));
    env.companion.state.pending_action = "wave";
    env.mono += std::chrono::milliseconds(250);
    EXPECT_EQ(show(env.replies.dispatch_reply_segment(q)), "ok");

    EXPECT_EQ(env.generations, (std::vector<std::string>{"id-1"}));
    EXPECT_EQ(env.stream_stops, 1);
    EXPECT_EQ(q.active_reply_id, "id-1");
    EXPECT_EQ(q.fallback_clip->label, "idle");
    EXPECT_EQ(q.waiting.size(), 1u);
    const auto& s = env.companion.state;
    EXPECT_EQ(s.phase, Phase::generating);
    EXPECT_EQ(s.request_id, "id-1");
    EXPECT_EQ(s.message, "正在等待新片段，当前视频持续播放。");
    EXPECT_EQ(s.reply_pending, 2u);
    EXPECT_EQ(s.reply_request_id, "id-1");
    EXPECT_FALSE(s.pending_action);
    EXPECT_EQ(state_of("d1"), "generating");
    EXPECT_EQ(state_of("d2"), "queued");

    const auto lines = env.logged("generation", "reply_dispatched");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["requestId"], "id-1");
    EXPECT_EQ(lines[0]["data"]["playback"], "once");
    EXPECT_EQ(lines[0]["data"]["audio"], "native_video");
    EXPECT_EQ(lines[0]["data"]["parentId"], "turn-x1");
    EXPECT_EQ(lines[0]["data"]["deliveryId"], "d1");
    EXPECT_EQ(lines[0]["data"]["source"]["exchange_id"], "x1");
    EXPECT_EQ(lines[0]["data"]["replyQueueMs"], 250.0);

    // Nothing more starts while the first is active.
    EXPECT_EQ(show(env.replies.dispatch_reply_segment(q)), "ok");
    EXPECT_EQ(env.generations.size(), 1u);
}

TEST_F(RepliesTest, DispatchUsesThePreparedRequestId) {
    auto s = segment("x1", "d1");
    s.prepared = reply_queue::PreparedRequest{"prepared-req", "key", {}};
    wait(q, s);
    EXPECT_EQ(show(env.replies.dispatch_reply_segment(q)), "ok");
    EXPECT_EQ(env.generations, (std::vector<std::string>{"prepared-req"}));
    EXPECT_EQ(env.logged("generation", "reply_dispatched").at(0)["requestId"], "prepared-req");
}

TEST_F(RepliesTest, ExpiryAndPhase) {
    struct Case {
        std::string name;
        Phase phase;
        double expires_offset;  // against the wall clock
        std::string want_d1;
        std::size_t want_generations;
    };
    const Case cases[] = {
        {"1 ms in the past expires though nothing can start", Phase::generating, -1, "cancelled/observation_expired", 0},
        {"exactly now stays", Phase::generating, 0, "queued", 0},
        {"expired, the next one starts", Phase::idle, -1, "cancelled/observation_expired", 1},
        {"generating: nothing is taken", Phase::generating, 1000, "queued", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::RepliesEnv e;
        ReplyQueue lq;
        e.companion.state.phase = c.phase;
        wait(lq, conversation::segment(e, "x1", "d1", ReplyTrigger::outreach, e.wall_ms + c.expires_offset), true);
        wait(lq, conversation::segment(e, "x2", "d2"));
        EXPECT_EQ(show(e.replies.dispatch_reply_segment(lq)), "ok");
        EXPECT_EQ(conversation::state_of(e, "d1"), c.want_d1);
        EXPECT_EQ(e.generations.size(), c.want_generations);
        EXPECT_EQ(e.companion.state.reply_pending, lq.pending_count());
    }
}

TEST_F(RepliesTest, DispatchFailures) {
    wait(q, ReplySegment{});
    EXPECT_EQ(show(env.replies.dispatch_reply_segment(q)), "error: 回复缺少所属交流，无法生成视频。");
    EXPECT_TRUE(env.generations.empty());

    q = ReplyQueue{};
    env.companion.poisoned = true;
    EXPECT_EQ(show(env.replies.dispatch_reply_segment(q)), "error: 状态异常。");
}

TEST_F(RepliesTest, FailedStartCancelsTheRestOfItsExchange) {
    wait(q, segment("x1", "d1"));
    wait(q, segment("x1", "d2"));
    auto later = segment("x1", "d3");
    later.prepared = reply_queue::PreparedRequest{"p", "k", {}};
    wait(q, later);
    wait(q, segment("x2", "d4"));
    env.companion.changes_poisoned = true;
    EXPECT_EQ(show(env.replies.dispatch_reply_segment(q)), "error: 无法更新陪伴状态。");
    EXPECT_EQ(state_of("d1"), "failed/无法更新陪伴状态。");
    EXPECT_EQ(state_of("d2"), "cancelled/earlier_segment_failed");
    EXPECT_EQ(state_of("d3"), "queued");
    EXPECT_EQ(state_of("d4"), "queued");
    EXPECT_FALSE(q.active);
    EXPECT_FALSE(q.active_reply_id);
    EXPECT_EQ(q.waiting.size(), 2u);
}

TEST_F(RepliesTest, CancelWithAnActiveReplyAndTwoWaiting) {
    wait(q, segment("x1", "d1"));
    ASSERT_TRUE(env.replies.dispatch_reply_segment(q));
    wait(q, segment("x2", "d2"));
    wait(q, segment("x3", "d3"));
    q.later = reply_queue::LaterPreparation{"char", "wave", TaskHandle(), "later-1"};
    env.companion.state.clip = Clip{"id-1", "", "reply/1", "reply"};
    env.stream_stops = 0;

    EXPECT_EQ(show(env.replies.cancel_reply_queue(q)), "ok");
    for (const auto* d : {"d1", "d2", "d3"}) EXPECT_EQ(state_of(d), "cancelled/mode_config_or_character_changed");
    const auto cancelled = env.logged("generation", "reply_queue_cancelled");
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_EQ(cancelled[0]["level"], "warn");
    EXPECT_EQ(cancelled[0]["requestId"], "id-1");
    EXPECT_EQ(cancelled[0]["data"],
              json::parse(R"({"reason":"mode_config_or_character_changed","count":3,"parentId":"turn-x1"})"));
    const auto later = env.logged("generation", "later_cancelled");
    ASSERT_EQ(later.size(), 1u);
    EXPECT_TRUE(later[0]["requestId"].is_null());
    EXPECT_EQ(later[0]["data"],
              json::parse(R"({"reason":"mode_config_or_character_changed","characterId":"char","action":"wave"})"));
    EXPECT_EQ(env.film_closes, 1);
    EXPECT_EQ(env.stream_stops, 1);

    const auto& s = env.companion.state;
    EXPECT_EQ(s.clip.label, "idle");
    EXPECT_EQ(s.request_id, "id-2");
    EXPECT_EQ(s.phase, Phase::idle);
    EXPECT_EQ(s.reply_pending, 0u);
    EXPECT_FALSE(s.reply_request_id);
    EXPECT_EQ(q.pending_count(), 0u);
    EXPECT_FALSE(q.fallback_clip || q.later || q.active);

    // A finish that comes after the cancellation changes nothing and logs nothing.
    const auto before = env.logged("conversation", "delivery_state").size();
    env.replies.report_delivery_state(std::string("d1"), std::nullopt, S::played, "player_completed_not_proof_of_hearing");
    EXPECT_EQ(state_of("d1"), "cancelled/mode_config_or_character_changed");
    EXPECT_EQ(env.logged("conversation", "delivery_state").size(), before);
}

TEST_F(RepliesTest, CancelOnAnEmptyQueue) {
    env.companion.state.reply_pending = 3;
    env.companion.state.reply_request_id = "stale";
    EXPECT_EQ(show(env.replies.cancel_reply_queue(q)), "ok");
    EXPECT_TRUE(env.logged("generation", "reply_queue_cancelled").empty());
    EXPECT_EQ(env.companion.state.reply_pending, 0u);
    EXPECT_FALSE(env.companion.state.reply_request_id);
    EXPECT_EQ(env.companion.state.request_id, "req-0");
    EXPECT_EQ(env.stream_stops, 0);

    env.companion.poisoned = true;
    wait(q, segment("x1", "d1"));
    EXPECT_EQ(show(env.replies.cancel_reply_queue(q)), "error: 无法更新陪伴状态。");
    EXPECT_EQ(q.pending_count(), 0u);
}

TEST(ClearReplyState, StopsTheTurnAndDropsWhatWaits) {
    testing::RepliesEnv env;
    asio::io_context io;
    Guarded<conversation::turn_slot::TurnSlot> slot;
    std::atomic<std::uint64_t> counter{4};
    auto long_wait = [](asio::io_context& io) -> Task<void> {
        asio::steady_timer timer(io, std::chrono::hours(1));
        co_await timer.async_wait(asio::use_awaitable);
    };
    const TaskHandle turn = spawn(io.get_executor(), long_wait(io), "turn");
    {
        auto s = slot.lock();
        (*s)->running = conversation::turn_slot::RunningTurn{turn, 4, ReplyTrigger::user};
        (*s)->pending.push_back({"later", std::nullopt});
        (*s)->last_routed = conversation::turn_slot::LastRouted{"req", "char", {"a"}, 3};
    }
    io.poll();
    env.companion.state.chat_busy = true;
    env.companion.state.reply_options = {"a"};

    EXPECT_EQ(show(clear_reply_state(slot, counter, env.companion)), "ok");
    io.run_for(std::chrono::seconds(5));  // ends as soon as the aborted turn has ended
    EXPECT_TRUE(turn.is_finished());
    EXPECT_EQ(counter.load(), 5u);
    auto s = slot.lock();
    EXPECT_FALSE((*s)->running.trigger);
    EXPECT_TRUE((*s)->pending.empty());
    EXPECT_FALSE((*s)->last_routed);
    EXPECT_FALSE(env.companion.state.chat_busy);
    EXPECT_TRUE(env.companion.state.reply_options.empty());
}

TEST(ClearReplyState, ABrokenCompanionStillClearsTheSlot) {
    testing::RepliesEnv env;
    Guarded<conversation::turn_slot::TurnSlot> slot;
    std::atomic<std::uint64_t> counter{0};
    slot.lock().value()->pending.push_back({"x", std::nullopt});
    env.companion.poisoned = true;
    EXPECT_EQ(show(clear_reply_state(slot, counter, env.companion)), "error: 无法更新陪伴状态。");
    EXPECT_TRUE(slot.lock().value()->pending.empty());
    EXPECT_EQ(counter.load(), 1u);
}

TEST(StopPhrases, AfterTrimmingPunctuationAndCase) {
    struct Case { std::string_view text; bool want; };
    const Case cases[] = {
        {"停一下", true},          {"  停一下。  ", true},      {"停一下吧", false},   {"先停一下！", true},
        {"别说了,,", true},        {"先别说了，", true},        {"打住!", true},       {"停止回复.", true},
        {"STOP SPEAKING", true},   {"Stop speaking!", true},    {"stop  speaking", false},
        {"stop spea\u212Aing", true}, {"停一下 。", false},       {"", false},           {"stop", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(is_stop_phrase(c.text), c.want);
    }
}

TEST(InterruptReplies, WhatAMessageCancels) {
    struct Case {
        std::string name;
        bool stop;
        ReplyTrigger active_trigger;
        bool started;
        bool active_prepared;
        std::string want_active;  // the active reply's delivery state after the message
        std::string want_waiting;  // states of the waiting: by player, outreach, prepared later action
    };
    const Case cases[] = {
        {"ordinary message, reply not started", false, ReplyTrigger::user, false, false,
         "cancelled/new_user_input", "cancelled/new_user_input,cancelled/new_user_input,queued"},
        {"ordinary message, reply playing", false, ReplyTrigger::user, true, false, "generating",
         "cancelled/new_user_input,cancelled/new_user_input,queued"},
        {"ordinary message, outreach playing", false, ReplyTrigger::outreach, true, false,
         "cancelled/new_user_input", "cancelled/new_user_input,cancelled/new_user_input,queued"},
        {"ordinary message, prepared later action active", false, ReplyTrigger::outreach, false, true, "generating",
         "cancelled/new_user_input,cancelled/new_user_input,queued"},
        {"stop phrase cancels everything", true, ReplyTrigger::user, true, true, "cancelled/user_interrupted",
         "cancelled/user_interrupted,cancelled/user_interrupted,cancelled/user_interrupted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::RepliesEnv e;
        ReplyQueue q;
        auto active = segment(e, "x0", "d0", c.active_trigger);
        if (c.active_prepared) active.prepared = reply_queue::PreparedRequest{"prep", "k", {}};
        ASSERT_TRUE(reply_queue::push_reply_segment(q, "t", active, c.active_trigger != ReplyTrigger::user));
        ASSERT_TRUE(e.replies.dispatch_reply_segment(q));
        q.started = c.started;
        const std::string active_id = *q.active_reply_id;
        e.companion.state.clip = Clip{active_id, "", "reply", "reply"};
        auto later = segment(e, "x1", "d3");
        later.prepared = reply_queue::PreparedRequest{"p", "k", {}};
        ASSERT_TRUE(reply_queue::push_reply_segment(q, "t", segment(e, "x1", "d1"), false));
        ASSERT_TRUE(reply_queue::push_reply_segment(q, "t", segment(e, "x2", "d2", ReplyTrigger::outreach), true));
        ASSERT_TRUE(reply_queue::push_reply_segment(q, "t", later, false));
        const int stops_before = e.stream_stops;

        EXPECT_EQ(show(e.replies.interrupt_replies(q, c.stop)), "ok");
        EXPECT_EQ(state_of(e, "d0"), c.want_active);
        EXPECT_EQ(state_of(e, "d1") + "," + state_of(e, "d2") + "," + state_of(e, "d3"), c.want_waiting);
        const bool cancelled = c.want_active.starts_with("cancelled");
        EXPECT_EQ(q.active_reply_id.has_value(), !cancelled);
        EXPECT_EQ(e.stream_stops - stops_before, cancelled ? 1 : 0);
        EXPECT_EQ(e.companion.state.clip.label, cancelled ? "idle" : "reply");
        EXPECT_EQ(e.companion.state.phase, cancelled ? Phase::idle : Phase::generating);
        EXPECT_EQ(e.companion.state.request_id != active_id, cancelled);
        EXPECT_EQ(e.companion.state.reply_pending, q.pending_count());
    }
}

}  // namespace
}  // namespace tulv::conversation
