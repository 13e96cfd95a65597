#include "conversation/video_reply.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "conversation/replies_env.h"

namespace tulv::conversation::video_reply {
namespace {

using nlohmann::json;
using S = DeliveryState;
using net::video_job::JobError;
using net::video_job::JobFailure;

const std::string kStream = "0123456789abcdef0123456789abcdef/7";

// A reply queue driven through dispatch: each pushed segment has its delivery
// record, and `start` makes the first waiting one active ("id-N").
class VideoReplyTest : public ::testing::Test {
protected:
    void SetUp() override { env.companion.state.overlay_visible = true; }

    ReplySegment segment(std::string exchange, std::string delivery, std::optional<double> expires = std::nullopt) {
        ReplySegment s;
        s.source = ReplySource{"char", exchange, ReplyTrigger::user, expires};
        s.parent = reply_queue::Parent{"turn-" + exchange, env.mono};
        s.delivery_id = delivery;
        s.enqueued_at = env.mono;
        auto records = env.replies.deliveries().lock();
        (*records)->push_back(delivery::DeliveryRecord{delivery, *s.source, "line", S::queued, std::nullopt});
        return s;
    }

    void push(ReplySegment s) {
        auto q = env.replies.reply_queue().lock();
        ASSERT_TRUE(reply_queue::push_reply_segment(**q, "t", std::move(s), false));
    }

    std::string dispatch() {
        auto q = env.replies.reply_queue().lock();
        EXPECT_TRUE(env.replies.dispatch_reply_segment(**q));
        return (*q)->active_reply_id.value_or("none");
    }

    // The first reply dispatched and made ready with the stream.
    std::string ready_reply(ReplySegment s) {
        push(std::move(s));
        const auto id = dispatch();
        EXPECT_TRUE(settle_generation(env.replies, id, kStream, env.mono));
        return id;
    }

    std::string active_id() {
        auto q = env.replies.reply_queue().lock();
        return (*q)->active_reply_id.value_or("none");
    }

    std::string state_of(std::string_view delivery) {
        auto records = env.replies.deliveries().lock();
        for (const auto& r : **records)
            if (r.id == delivery)
                return std::string(delivery_state_text(r.state)) + (r.reason ? "/" + *r.reason : "");
        return "none";
    }

    std::vector<std::string> system_lines() const {
        std::vector<std::string> out;
        for (const auto& [name, payload] : env.events)
            if (name == "brain-message") out.push_back(payload["text"]);
        return out;
    }

    testing::RepliesEnv env;
};

TEST_F(VideoReplyTest, TheGenerationsOutcomeSettlesTheReply) {
    struct Case {
        std::string name;
        GenerationResult result;
        bool superseded;
        bool expired;
        std::string want_phase;
        std::string want_delivery;
        std::string want_clip;
        std::vector<std::string> want_lines;
        std::vector<std::string> want_released;
    };
    const Case cases[] = {
        {"ready", kStream, false, false, "ready", "ready", kStream, {}, {}},
        {"superseded", kStream, true, false, "generating", "generating", "character/idle", {}, {kStream}},
        {"expired", kStream, false, true, "idle", "cancelled/observation_expired", "character/idle", {}, {kStream}},
        {"failed", std::unexpected(JobFailure{JobError::failed, "视频任务未完成（failed），未自动重试或播放旧回复。"}), false,
         false, "failed", "failed/generation_failed", "character/idle", {"视频回复生成失败，请稍后重试。"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        env.events.clear();
        env.released.clear();
        env.companion.state.phase = Phase::idle;
        env.companion.state.clip = Clip{"req-0", "idle.mp4", "character/idle", "idle"};
        {
            auto q = env.replies.reply_queue().lock();
            **q = ReplyQueue{};
        }
        const auto delivery = "d-" + c.name;
        push(segment("x-" + c.name, delivery, c.expired ? std::optional<double>(env.wall_ms + 1) : std::nullopt));
        const auto id = dispatch();
        if (c.superseded) env.companion.state.request_id = "newer";
        // The observation's moment passes while its video is made.
        if (c.expired) env.wall_ms += 1000;
        const bool ready = settle_generation(env.replies, id, c.result, env.mono);
        EXPECT_EQ(ready, c.want_phase == "ready");
        const char* phases[] = {"idle", "generating", "ready", "failed"};
        EXPECT_EQ(phases[static_cast<int>(env.companion.state.phase)], c.want_phase);
        EXPECT_EQ(state_of(delivery), c.want_delivery);
        EXPECT_EQ(env.companion.state.clip.stream, c.want_clip);
        EXPECT_EQ(system_lines(), c.want_lines);
        EXPECT_EQ(env.released, c.want_released);
    }
    EXPECT_EQ(env.logged("generation", "result_discarded").size(), 1u);
    const auto summaries = env.logged("generation", "reply_pipeline_summary");
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries[1]["data"]["parentId"], "turn-x-failed");
}

TEST_F(VideoReplyTest, AFailedGenerationCancelsTheRestOfItsExchangeButPreparedVideos) {
    push(segment("x1", "d1"));
    push(segment("x1", "d2"));
    auto prepared = segment("x1", "d3");
    prepared.prepared = reply_queue::PreparedRequest{"later-1", "key-1", {}};
    push(prepared);
    const auto id = dispatch();
    EXPECT_FALSE(settle_generation(env.replies, id, std::unexpected(JobFailure{JobError::failed, "x"}), env.mono));
    EXPECT_EQ(state_of("d1"), "failed/generation_failed");
    EXPECT_EQ(state_of("d2"), "cancelled/earlier_segment_failed");
    EXPECT_EQ(state_of("d3"), "generating");
    auto q = env.replies.reply_queue().lock();
    EXPECT_EQ((*q)->active_reply_id, "later-1");
}

TEST_F(VideoReplyTest, OnlyTheShownPetsReportsCount) {
    const auto id = ready_reply(segment("x1", "d1"));
    EXPECT_TRUE(playback_finished(env.replies, "chat", id, false));
    env.companion.state.overlay_visible = false;
    EXPECT_TRUE(playback_finished(env.replies, "pet", id, false));
    EXPECT_TRUE(playback_started(env.replies, "pet", id));
    EXPECT_EQ(state_of("d1"), "ready");
    EXPECT_TRUE(env.log_lines("player").empty());

    env.companion.state.overlay_visible = true;
    env.companion.state.frozen = true;
    EXPECT_TRUE(playback_started(env.replies, "pet", id));
    EXPECT_EQ(state_of("d1"), "ready");
    env.companion.state.frozen = false;
    EXPECT_TRUE(playback_started(env.replies, "pet", id));
    EXPECT_EQ(state_of("d1"), "playing/player_advancing");
}

TEST_F(VideoReplyTest, StaleAndMisdirectedFinishesChangeNothing) {
    const auto id = ready_reply(segment("x1", "d1"));
    EXPECT_TRUE(playback_finished(env.replies, "pet", "other", false));
    {
        auto q = env.replies.reply_queue().lock();
        (*q)->active_reply_id = "someone-else";
    }
    EXPECT_TRUE(playback_finished(env.replies, "pet", id, false));
    const auto ignored = env.logged("player", "reply_ack_ignored");
    ASSERT_EQ(ignored.size(), 2u);
    EXPECT_EQ(ignored[0]["data"]["reason"], "stale_or_not_ready");
    EXPECT_EQ(ignored[0]["data"]["phase"], "ready");
    EXPECT_EQ(ignored[1]["data"]["reason"], "not_active_reply");
    EXPECT_EQ(ignored[1]["data"]["activeId"], "someone-else");
    EXPECT_EQ(state_of("d1"), "ready");
    EXPECT_EQ(env.companion.state.phase, Phase::ready);
}

TEST_F(VideoReplyTest, APlayedReplyHandsOverItsCardsThenItsLineAndTheNextPlays) {
    auto first = segment("x1", "d1");
    first.card = turn_events::Delivery{"run-1", "A card"};
    first.pose_later = turn_events::LaterPose{"sit"};
    const auto id = ready_reply(first);
    push(segment("x2", "d2"));
    ASSERT_TRUE(playback_finished(env.replies, "pet", id, false));
    // The next reply went to its generation; its said report fails.
    const auto next = active_id();
    ASSERT_NE(next, id);
    ASSERT_TRUE(settle_generation(env.replies, next, kStream, env.mono));
    env.said_error = "说过的回复未能上报。";
    ASSERT_TRUE(playback_finished(env.replies, "pet", next, false));
    EXPECT_EQ(env.event_names(), (std::vector<std::string>{"reply-cards"}));
    EXPECT_EQ(env.events[0].second["delivery"]["run"], "run-1");
    EXPECT_EQ(env.said, (std::vector<std::string>{"x1", "x2"}));
    EXPECT_EQ(env.poses, (std::vector<std::string>{"sit"}));
    EXPECT_EQ(state_of("d1"), "played/player_completed_not_proof_of_hearing");
    EXPECT_EQ(state_of("d2"), "played/player_completed_not_proof_of_hearing");
    EXPECT_EQ(env.logged("player", "reply_said_failed").size(), 1u);
    EXPECT_EQ(env.logged("player", "reply_retired").size(), 2u);
    EXPECT_EQ(env.companion.state.clip.stream, "character/idle");
    EXPECT_EQ(env.companion.state.phase, Phase::idle);
    EXPECT_FALSE(env.companion.state.reply_request_id);
}

TEST_F(VideoReplyTest, AFailedPlaybackIsShownTwice) {
    const auto id = ready_reply(segment("x1", "d1"));
    push(segment("x1", "d2"));
    ASSERT_TRUE(playback_finished(env.replies, "pet", id, true));
    EXPECT_EQ(state_of("d1"), "failed/playback_failed");
    EXPECT_EQ(state_of("d2"), "cancelled/earlier_segment_failed");
    EXPECT_EQ(env.companion.state.error, std::optional<std::string>("视频回复播放失败，请检查播放器诊断。"));
    EXPECT_EQ(system_lines(), (std::vector<std::string>{"视频回复播放失败，请稍后重试。"}));
    EXPECT_TRUE(env.said.empty());
}

TEST_F(VideoReplyTest, TheWatchdogOnlyLogsAReplyStillUnacknowledged) {
    struct Case {
        std::string name;
        bool visible, frozen, started;
    };
    const Case cases[] = {
        {"shown, never started", true, false, false},
        {"hidden", false, false, false},
        {"frozen", true, true, false},
        {"started", true, false, true},
    };
    // The player's log lines of one event under one reply.
    const auto logged = [&](std::string_view event, const std::string& id) {
        std::vector<json> out;
        for (auto& line : env.logged("player", event))
            if (line["requestId"] == id) out.push_back(line);
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        env.released.clear();
        env.companion.state.overlay_visible = true;
        env.companion.state.frozen = false;
        const auto delivery = "d-" + c.name;
        const auto id = ready_reply(segment("x-" + c.name, delivery));
        push(segment("y-" + c.name, "w-" + c.name));
        if (c.started) {
            ASSERT_TRUE(playback_started(env.replies, "pet", id));
        }
        const auto before = state_of(delivery);
        env.companion.state.overlay_visible = c.visible;
        env.companion.state.frozen = c.frozen;
        env.mono += kAckLook;

        EXPECT_TRUE(look_for_acknowledgement(env.replies, id));
        const auto overdue = logged("playback_ack_overdue", id);
        ASSERT_EQ(overdue.size(), 1u);
        EXPECT_EQ(overdue[0]["data"]["overlayVisible"], c.visible);
        EXPECT_EQ(overdue[0]["data"]["frozen"], c.frozen);
        // Nothing else changes: the reply stays active and shown, the one
        // behind it waits, and no stream is let go.
        EXPECT_EQ(active_id(), id);
        EXPECT_EQ(env.companion.state.clip.stream, kStream);
        EXPECT_EQ(env.companion.state.phase, Phase::ready);
        EXPECT_EQ(state_of(delivery), before);
        EXPECT_EQ(state_of("w-" + c.name), "queued");
        EXPECT_TRUE(logged("reply_retired", id).empty());
        EXPECT_TRUE(env.released.empty());

        // The pet's late report still retires it, and the next goes.
        env.companion.state.overlay_visible = true;
        ASSERT_TRUE(playback_finished(env.replies, "pet", id, false));
        EXPECT_EQ(state_of(delivery), "played/player_completed_not_proof_of_hearing");
        EXPECT_NE(active_id(), id);
        EXPECT_FALSE(look_for_acknowledgement(env.replies, id));
        EXPECT_EQ(logged("playback_ack_overdue", id).size(), 1u);
        {
            auto q = env.replies.reply_queue().lock();
            **q = ReplyQueue{};
        }
        env.companion.state.phase = Phase::idle;
    }
}

}  // namespace
}  // namespace tulv::conversation::video_reply
