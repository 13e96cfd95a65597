// Video replies end to end inside one test process: with text replies off
// and the game progress asking for video, a typed message becomes a video
// job at the development service over real sockets, the reply is shown with
// its stream, the pet's reports retire it and the next one plays; a reply
// the hidden pet never reports is retired and its stream cancelled; a later
// action's video is made while its reply plays and queued after it, and one
// that cannot be asked for or finds the queue full is only logged; the
// generation's stages show in the log; a reply's pose follow-up changes her
// idle once the reply has played; every turn tells the service how she
// appears.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "core/state.h"
#include "characters/ambient.h"
#include "characters/catalog.h"
#include "characters/manifest_load.h"
#include "characters/playback_state.h"
#include "conversation/conversation.h"
#include "conversation/delivery_records.h"
#include "conversation/replies.h"
#include "conversation/reply_queue.h"
#include "game/game_sync.h"
#include "net/http_client.h"
#include "support/dev_service.h"
#include "support/dev_service_characters.h"
#include "support/dev_service_conversation.h"
#include "support/dev_service_video.h"
#include "support/fake_shell.h"
#include "support/in_process_app.h"
#include "support/no_delivery_diagnostics.h"
#include "support/signed_in_app.h"
#include "support/test_helpers.h"
#include "log/logger.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::string_view kVideoCharacter = "0190a5b2c3d47abca123456789abcdef";

struct VideoReplies : ::testing::Test {
    // What a fixture hands the application beyond the fakes.
    virtual void give(InProcessApp&, AppGiven&) {}
    void SetUp() override {
        service = DevService::start({}).value();
        dev = std::make_unique<DevConversation>(add_conversation_endpoints(*service));
        video = std::make_unique<DevVideo>(add_video_endpoints(*service));
        video->set_script({.polls = 1});
        route_to_dev_service(root.path(), *service);
        program = std::make_unique<InProcessApp>(
            root.path(), std::make_unique<LoopShell>(),
            with_parts(make_parts(), [this](InProcessApp& p, AppGiven& given) { give(p, given); }));
        app = program->app.get();
        auto client = net::make_client(program->runtime.executor(), net::service_client_config()).value();
        const auto signed_in = sign_in_to_dev_service(*program, root.path(), *service, std::move(client));
        ASSERT_TRUE(signed_in) << signed_in.error();
        (*app->core().settings.lock())->text_replies = false;
        // The catalogue lists her: a character it no longer lists gets no video.
        characters::catalog::Entry listed;
        listed.id = std::string(kVideoCharacter);
        listed.name = "Rain";
        write_file(characters::catalog::catalog_path(root.path()), characters::catalog::write_catalog({listed}));
        {
            auto inner = app->game().sync().inner.lock();
            (*inner)->character_id = std::string(kVideoCharacter);
            (*inner)->state = std::make_shared<const json>(json{{"companion", {{"videoReply", true}}}});
        }
        ASSERT_TRUE(core::change_state(app->core(), [](core::AppSnapshot& s) {
            s.characterId = std::string(kVideoCharacter);
            s.playback = core::Playback{};
            s.playback->characterId = std::string(kVideoCharacter);
            s.overlayVisible = true;
        }));
    }
    void TearDown() override { program->stop(); }
    // The watchdog of an unacknowledged reply looks after 200 ms.
    virtual app::Parts make_parts() {
        auto parts = without_entrance_or_game();
        parts.conversation.ack_look = 200ms;
        return parts;
    }

    bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        return program->pump(done, limit);
    }
    std::string invoke(std::string label, std::string command, json args = json::object()) {
        return program->invoke(std::move(label), std::move(command), std::move(args));
    }
    core::AppSnapshot state() { return core::read_state(app->core()).value(); }

    // The log lines of one module's event (all events when empty), oldest first.
    std::vector<json> logged(std::string_view module, std::string_view event = {}) {
        log::flush_log();
        std::vector<json> lines;
        const auto path = root.path() / "work/logs" / (std::string(module) + ".jsonl");
        if (!std::filesystem::exists(path)) return lines;
        for (const auto& line : read_lines(path)) {
            auto record = json::parse(line);
            if (event.empty() || record["event"] == event) lines.push_back(std::move(record));
        }
        return lines;
    }
    bool logs(std::string_view module, std::string_view event, std::size_t count = 1) {
        return pump([&] { return logged(module, event).size() >= count; });
    }
    // Reports the reply played from start to end.
    void played(const std::string& id) {
        EXPECT_EQ(invoke("pet", "reply_playback_started", {{"requestId", id}}), "ok null");
        EXPECT_EQ(invoke("pet", "reply_playback_finished", {{"requestId", id}, {"failed", false}}), "ok null");
    }

    // Sends a message and waits until its reply is shown; its request id.
    std::string shown_reply(std::string text) {
        const auto before = video->submissions().size();
        EXPECT_EQ(invoke("chat", "send_message", {{"text", std::move(text)}}), "ok null");
        EXPECT_TRUE(pump([&] {
            const auto s = state();
            return video->submissions().size() > before && s.phase == core::ReplyPhase::ready && s.clip.stream;
        })) << "phase " << static_cast<int>(state().phase) << ", error " << state().error.value_or("-") << ", message "
              << state().message << ", jobs " << video->submissions().size() << ", turns " << dev->turns().size()
              << ", reply " << (dev->turns().empty() ? "" : dev->turns().back().value("reply", ""));
        return state().clip.requestId;
    }

    TempDir root;
    std::unique_ptr<DevService> service;
    std::unique_ptr<DevConversation> dev;
    std::unique_ptr<DevVideo> video;
    std::unique_ptr<InProcessApp> program;
    app::App* app = nullptr;
};

TEST_F(VideoReplies, AnAcknowledgedReplyRetiresAndTheNextPlays) {
    for (const char* said : {"你好", "再见"}) {
        SCOPED_TRACE(said);
        const auto id = shown_reply(said);
        const auto shown = state();
        ASSERT_TRUE(shown.clip.stream);
        EXPECT_TRUE(shown.clip.stream->ends_with("/1"));
        EXPECT_EQ(shown.replyRequestId, id);
        EXPECT_EQ(invoke("pet", "reply_playback_started", {{"requestId", id}}), "ok null");
        EXPECT_EQ(invoke("pet", "reply_playback_finished", {{"requestId", id}, {"failed", false}}), "ok null");
        const auto after = state();
        EXPECT_EQ(after.phase, core::ReplyPhase::idle);
        EXPECT_FALSE(after.replyRequestId);
    }
    const auto submitted = video->submissions();
    ASSERT_EQ(submitted.size(), 2u);
    EXPECT_EQ(submitted[0]["characterId"], kVideoCharacter);
    EXPECT_TRUE(video->request_cancels().empty());
}

// A video reply's delivery as its diagnostics hear it, change by change:
// the stream its job names is the stage "streaming" between generating and
// ready (ready itself brings no stage); a job that ends without a stream
// never gets there.
// The delivery diagnostics of every reply: each gets a context, and each
// change of it is heard as "state/stage".
struct DiagnosedVideoReplies : VideoReplies {
    struct Heard final : NoDeliveryDiagnostics {
        explicit Heard(DiagnosedVideoReplies& test) : test(test) {}
        Result<std::optional<conversation::ReplyDiagnostics>> diagnostics_context(const std::string& exchange,
                                                                                  const std::string& delivery) override {
            return std::optional(conversation::ReplyDiagnostics{
                {"s-1", exchange, delivery, "user"}, std::make_shared<conversation::reply_queue::DiagnosticsGrant>()});
        }
        void record_diagnostic(const conversation::ReplyDiagnostics&, std::string_view, std::string_view,
                               conversation::DeliveryState state, std::optional<std::string_view> stage,
                               std::optional<std::string_view>) override {
            std::lock_guard lock(test.mutex);
            test.heard.push_back(std::string(conversation::delivery_state_text(state)) + "/" +
                                 std::string(stage.value_or("-")));
        }
        DiagnosedVideoReplies& test;
    };
    app::Parts make_parts() override {
        auto parts = VideoReplies::make_parts();
        parts.delivery_diagnostics = std::make_shared<Heard>(*this);
        return parts;
    }
    std::mutex mutex;
    std::vector<std::string> heard;
};

TEST_F(DiagnosedVideoReplies, TheDiagnosticsHearEachStageOfAReplyFromQueueToItsEnd) {
    const auto heard_now = [&] {
        std::lock_guard lock(mutex);
        return std::exchange(heard, {});
    };

    const auto id = shown_reply("你好");
    played(id);
    EXPECT_EQ(heard_now(), (std::vector<std::string>{"queued/queue", "generating/generation", "generating/streaming",
                                                     "ready/-", "playing/playback", "played/playback"}));

    video->set_script({.polls = 1, .end_status = "failed"});
    EXPECT_EQ(invoke("chat", "send_message", {{"text", "再见"}}), "ok null");
    ASSERT_TRUE(pump([&] {
        std::lock_guard lock(mutex);
        return heard.size() >= 3;
    }));
    EXPECT_EQ(heard_now(), (std::vector<std::string>{"queued/queue", "generating/generation", "failed/-"}));
}

TEST_F(VideoReplies, AReplyTheHiddenPetNeverReportsIsLoggedOverdueAndWaitsForHer) {
    const auto id = shown_reply("你好");
    ASSERT_TRUE(core::change_state(app->core(), [](core::AppSnapshot& s) { s.overlayVisible = false; }));
    EXPECT_EQ(invoke("pet", "reply_playback_finished", {{"requestId", id}, {"failed", false}}), "ok null");
    // The watchdog's look logs it overdue, and nothing else changes: the
    // reply stays hers to play, its stream kept.
    ASSERT_TRUE(logs("player", "playback_ack_overdue"));
    EXPECT_EQ(logged("player", "playback_ack_overdue").at(0)["data"]["overlayVisible"], false);
    const auto waiting = state();
    EXPECT_EQ(waiting.phase, core::ReplyPhase::ready);
    EXPECT_EQ(waiting.clip.requestId, id);
    EXPECT_TRUE(video->stream_cancels().empty());
    EXPECT_TRUE(dev->receipts().empty());
    EXPECT_TRUE(logged("player", "reply_retired").empty());

    // Shown again, she plays it, and her report retires it.
    ASSERT_TRUE(core::change_state(app->core(), [](core::AppSnapshot& s) { s.overlayVisible = true; }));
    EXPECT_EQ(invoke("pet", "reply_playback_finished", {{"requestId", id}, {"failed", false}}), "ok null");
    ASSERT_TRUE(pump([&] { return state().phase == core::ReplyPhase::idle; }));
    EXPECT_NE(state().clip.requestId, id);
    EXPECT_EQ(logged("player", "reply_retired").size(), 1u);
}

json later_action(std::string_view action) {
    return json{{"later", {{"kind", "action"}, {"action", action}, {"text", "看我的"}}}};
}

TEST_F(VideoReplies, ALaterActionsVideoIsMadeWhileItsReplyPlaysAndShownAfterIt) {
    video->set_later_script({.polls = 1});
    dev->queue_turn(DevTurnStream().reply("我给你挥挥手", later_action("wave")).done().answer());
    const auto id = shown_reply("你好");
    const auto first_stream = state().clip.stream;
    ASSERT_TRUE(logs("generation", "later_ready"));
    const auto preparing = logged("generation", "later_preparing").at(0);
    const std::string later_id = preparing["requestId"];
    EXPECT_EQ(preparing["data"]["action"], "wave");
    EXPECT_EQ(preparing["data"]["characterId"], kVideoCharacter);
    // Ready before its reply ended, it waits behind it.
    EXPECT_EQ(state().clip.requestId, id);

    played(id);
    ASSERT_TRUE(pump([&] { return state().clip.requestId == later_id && state().phase == core::ReplyPhase::ready; }));
    EXPECT_NE(state().clip.stream, first_stream);
    // The reply's job, and the later's: made once, asked for again under its
    // key when its turn came (either of the first two may reach the service first).
    std::vector<json> reply_jobs, later_jobs;
    for (const auto& body : video->submissions()) (body["requestId"] == later_id ? later_jobs : reply_jobs).push_back(body);
    ASSERT_EQ(reply_jobs.size(), 1u);
    ASSERT_EQ(later_jobs.size(), 2u);
    EXPECT_FALSE(reply_jobs[0].contains("later"));
    for (const auto& later : later_jobs) {
        EXPECT_EQ(later.value("later", false), true);
        EXPECT_EQ(later["exchangeId"], reply_jobs[0]["exchangeId"]);
    }
    // Asked for again exactly as it was made, under the same key.
    EXPECT_EQ(later_jobs[0], later_jobs[1]);
    std::vector<std::string> later_keys;
    for (const auto& sent : video->submitted())
        if (json::parse(sent.body)["requestId"] == later_id) later_keys.push_back(sent.idempotency_key);
    ASSERT_EQ(later_keys.size(), 2u);
    EXPECT_EQ(later_keys[0], later_keys[1]);
    played(later_id);
    EXPECT_EQ(state().phase, core::ReplyPhase::idle);
    EXPECT_TRUE(video->request_cancels().empty());
    EXPECT_TRUE(video->stream_cancels().empty());
}

TEST_F(VideoReplies, AFailedActionVideoIsOnlyLoggedAndFreesTheSlotForTheNext) {
    video->set_later_script({.polls = 1, .end_status = "failed"});
    dev->queue_turn(DevTurnStream().reply("我给你挥挥手", later_action("wave")).done().answer());
    const auto id = shown_reply("你好");
    ASSERT_TRUE(logs("generation", "later_failed"));
    const auto failed = logged("generation", "later_failed").at(0)["data"];
    EXPECT_EQ(failed["stage"], "generation");
    EXPECT_EQ(failed["error"], "视频任务未完成（failed），未自动重试或播放旧回复。");
    EXPECT_TRUE(failed["elapsedMs"].is_number());
    EXPECT_FALSE(app->conversation().replies().reply_queue().lock_ignoring_poison()->later);
    // The reply itself plays on and retires as any other.
    EXPECT_EQ(state().clip.requestId, id);
    played(id);
    EXPECT_EQ(state().phase, core::ReplyPhase::idle);

    video->set_later_script({});
    dev->queue_turn(DevTurnStream().reply("我给你鞠个躬", later_action("bow")).done().answer());
    shown_reply("再见");
    ASSERT_TRUE(logs("generation", "later_ready"));
    const auto preparing = logged("generation", "later_preparing");
    ASSERT_EQ(preparing.size(), 2u);
    EXPECT_EQ(preparing[1]["data"]["action"], "bow");
    const auto laters = std::ranges::count_if(video->submissions(), [](const json& b) { return b.value("later", false); });
    EXPECT_EQ(laters, 2);
}

// The catalogue no longer lists her when her line asks for an action: the
// action's request cannot be built, which is only logged; nothing is asked
// of the service for it and the slot stays free.
TEST_F(VideoReplies, AnActionOfACharacterTheCatalogueNoLongerListsIsOnlyLogged) {
    write_file(characters::catalog::catalog_path(root.path()), characters::catalog::write_catalog({}));
    dev->queue_turn(DevTurnStream().reply("我给你挥挥手", later_action("wave")).done().answer());
    EXPECT_EQ(invoke("chat", "send_message", {{"text", "你好"}}), "ok null");
    ASSERT_TRUE(logs("generation", "later_failed"));
    const auto failed = logged("generation", "later_failed").at(0);
    EXPECT_EQ(failed["data"]["stage"], "request");
    EXPECT_EQ(failed["data"]["error"], characters::catalog::kNotListed);
    EXPECT_FALSE(failed["data"].value("exchangeId", "").empty());
    EXPECT_EQ(failed["requestId"].get<std::string>().size(), 32u);
    EXPECT_TRUE(logged("generation", "later_preparing").empty());
    EXPECT_FALSE(app->conversation().replies().reply_queue().lock_ignoring_poison()->later);
    EXPECT_EQ(std::ranges::count_if(video->submissions(), [](const json& b) { return b.value("later", false); }), 0);
}

// The action's video is ready while sixteen replies are pending (her reply
// playing, fifteen waiting behind it): it finds no place in the queue, which
// is logged; her reply plays on and the slot is free for the next action.
TEST_F(VideoReplies, AnActionVideoReadyWhileTheQueueIsFullIsOnlyLogged) {
    video->set_later_script({.on_made = [this] {
        auto queue = app->conversation().replies().reply_queue().lock_ignoring_poison();
        for (int i = 0; i < 15; ++i)
            EXPECT_TRUE(conversation::reply_queue::push_reply_segment(*queue, "等一下", {}, false));
    }});
    dev->queue_turn(DevTurnStream().reply("我给你挥挥手", later_action("wave")).done().answer());
    const auto id = shown_reply("你好");
    ASSERT_TRUE(logs("generation", "later_failed"));
    const auto failed = logged("generation", "later_failed").at(0)["data"];
    EXPECT_EQ(failed, json({{"stage", "queue"}, {"error", conversation::reply_queue::kQueueFull}}));
    EXPECT_EQ(logged("generation", "later_ready").size(), 1u);
    EXPECT_FALSE(app->conversation().replies().reply_queue().lock_ignoring_poison()->later);
    EXPECT_EQ(state().clip.requestId, id);
}

// Each generation is one operation in the log: its two timed stages, then a
// summary with the outcome and the reply's times.
TEST_F(VideoReplies, TheGenerationLogsItsTimedStagesAndOneSummary) {
    struct Case {
        std::string_view what;
        DevVideoScript script;
        std::string status;
        json error;
    };
    const Case cases[] = {
        {"a job that makes its video", {.polls = 1}, "success", nullptr},
        {"a job that ends without", {.end_status = "failed"}, "error",
         "视频任务未完成（failed），未自动重试或播放旧回复。"},
    };
    std::size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        video->set_script(c.script);
        EXPECT_EQ(invoke("chat", "send_message", {{"text", "第" + std::to_string(n) + "句"}}), "ok null");
        ASSERT_TRUE(logs("generation", "operation_summary", ++n));
        const auto summary = logged("generation", "operation_summary").back();
        std::vector<std::string> story;
        for (const auto& line : logged("generation"))
            if (line["requestId"] == summary["requestId"] && line["data"].contains("operation")) {
                EXPECT_EQ(line["data"]["operation"], "generation_to_ready");
                const auto stage = line["data"]["detail"].value("stage", "");
                story.push_back(line["event"].get<std::string>() + (stage.empty() ? "" : " " + stage));
            }
        EXPECT_EQ(story, (std::vector<std::string>{"operation_started", "stage_started prepareMs",
                                                   "stage_finished prepareMs", "stage_started accountVideoJobMs",
                                                   "stage_finished accountVideoJobMs", "operation_summary"}));
        const auto& data = summary["data"];
        EXPECT_EQ(data["status"], c.status);
        EXPECT_EQ(data["error"], c.error);
        EXPECT_EQ(data["lastStage"], "accountVideoJobMs");
        EXPECT_TRUE(data["stagesMs"]["prepareMs"].is_number());
        EXPECT_TRUE(data["stagesMs"]["accountVideoJobMs"].is_number());
        const auto& detail = data["detail"];
        EXPECT_EQ(detail["timeoutMs"], 600000);
        EXPECT_EQ(detail["later"], false);
        EXPECT_TRUE(detail["parentId"].is_string());
        EXPECT_GE(detail["replyQueueMs"].get<double>(), 0.0);
        EXPECT_GE(detail["turnToGenerationFinishedMs"].get<double>(), detail["replyQueueMs"].get<double>());
        if (c.status == "success") played(state().clip.requestId);
    }
}

// Giving a reply up, one call after another: what reaches the service (the
// request cancels, the stream cancels, cumulative) and the failures logged.
TEST_F(VideoReplies, GivingUpAReplyCancelsItsRequestAndItsStreamAtTheService) {
    const std::string job = "0123456789abcdef0123456789abcdef";
    using Texts = std::vector<std::string>;
    struct Case {
        std::string_view what;
        std::optional<std::string> pending;
        std::string clip_stream;
        Texts requests, streams;
        std::size_t failures;
    };
    const Case cases[] = {
        {"her own clip, nothing pending", std::nullopt, "character/rain-idle", {}, {}, 0},
        {"a pending request and a reply's stream", "key-1", job + "/1", {"key-1"}, {job}, 0},
        {"again: no request left, the same stream once more", std::nullopt, job + "/1", {"key-1"}, {job, job}, 0},
        {"a material clip", std::nullopt, "material/photo-1", {"key-1"}, {job, job}, 0},
        {"a key that names no stream", std::nullopt, "abc/1", {"key-1"}, {job, job}, 1},
    };
    auto& replies = app->conversation().replies();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(core::change_state(app->core(), [&](core::AppSnapshot& s) { s.clip.stream = c.clip_stream; }));
        {
            auto queue = replies.reply_queue().lock_ignoring_poison();
            queue->pending_request = c.pending;
            replies.effects().stop_reply_stream(*queue);
            EXPECT_FALSE(queue->pending_request);
        }
        const auto failures = [&] { return logged("generation", "stream_cancel_failed").size(); };
        pump([&] {
            return video->request_cancels() == c.requests && video->stream_cancels() == c.streams &&
                   failures() == c.failures;
        }, 5s);
        EXPECT_EQ(video->request_cancels(), c.requests);
        EXPECT_EQ(video->stream_cancels(), c.streams);
        EXPECT_EQ(failures(), c.failures);
    }
    const auto failed = logged("generation", "stream_cancel_failed").at(0);
    EXPECT_EQ(failed["requestId"], "abc/1");
    EXPECT_EQ(failed["data"]["error"], "视频流地址无效。");
}

// A reply whose video is made while newer state takes over: the stream is
// given back, the operation ends as an error that says so, and no
// delivery state or chat line follows.
TEST_F(VideoReplies, AResultThatNewerStateReplacedIsAnErrorAndItsStreamIsReleased) {
    // Newer state while the job runs: another request is the companion's.
    video->set_script({.polls = 1, .on_made = [this] {
                           (void)core::change_state(app->core(), [](core::AppSnapshot& s) { s.requestId = "newer"; });
                       }});
    EXPECT_EQ(invoke("chat", "send_message", {{"text", "你好"}}), "ok null");
    ASSERT_TRUE(logs("generation", "operation_summary"));
    const std::string id = video->submissions().at(0)["requestId"];
    const auto summary = logged("generation", "operation_summary").at(0);
    EXPECT_EQ(summary["requestId"], id);
    EXPECT_EQ(summary["data"]["status"], "error");
    EXPECT_EQ(summary["data"]["error"], "请求已被新状态替代。");
    ASSERT_TRUE(logs("generation", "result_discarded"));
    EXPECT_EQ(logged("generation", "result_discarded").at(0)["data"],
              json({{"currentRequestId", "newer"}, {"reason", "superseded"}}));
    // Released once, at the service.
    ASSERT_TRUE(pump([&] { return !video->stream_cancels().empty(); }));
    EXPECT_EQ(video->stream_cancels(), std::vector<std::string>{"00000000000000000000000000000001"});
    EXPECT_EQ(state().requestId, "newer");
    EXPECT_FALSE(state().clip.stream);
}

// The character holds real media: the development Rain's manifest (two
// "stand" idles in one framing, one "sit" idle in another) under the video
// character's id, downloaded from the service like any idle.
struct VideoReplyPoses : VideoReplies {
    void give(InProcessApp& p, AppGiven& given) override {
        given.parts.media_http = net::make_client(p.runtime.executor(), characters::asset_client_config()).value();
        // Each draw takes the second choice where there is one, so the test
        // knows which of two idles of a pose she takes.
        given.parts.playback_draw = [](std::size_t n) { return n > 1 ? std::size_t{1} : std::size_t{0}; };
    }
    void SetUp() override {
        VideoReplies::SetUp();
        if (HasFatalFailure()) return;
        characters_dev = std::make_unique<DevCharacters>(add_character_endpoints(*service));
        auto load = asio::co_spawn(program->runtime.executor(),
                                   characters::load_manifest(*app->contexts().characters, std::string(kDevRain)), asio::use_future);
        ASSERT_EQ(load.wait_for(30s), std::future_status::ready);
        auto loaded = load.get();
        ASSERT_TRUE(loaded) << loaded.error();
        loaded->manifest.characterId = std::string(kVideoCharacter);
        for (const auto& framing : loaded->manifest.framings)
            for (const auto& idle : framing.idles) idles.emplace_back(idle.pose, idle.video.id);
        **app->playback().media.lock() = std::make_shared<const characters::playback::CharacterMedia>(std::move(*loaded));
        ASSERT_TRUE(core::change_state(app->core(), [](core::AppSnapshot& s) { s.idle_id = std::string(kDevRainIdle); }));
    }
    // The ids of her idles in that pose, in manifest order.
    std::vector<std::string> idles_in(std::string_view pose) const {
        std::vector<std::string> out;
        for (const auto& [p, id] : idles)
            if (p == pose) out.push_back(id);
        return out;
    }

    std::unique_ptr<DevCharacters> characters_dev;
    std::vector<std::pair<std::string, std::string>> idles;
};

json later_pose(std::string_view target) { return json{{"later", {{"kind", "pose"}, {"target", target}}}}; }

// The pose follow-up waits for the pet's report that the reply played; then
// she takes an idle of that pose, or, lacking one, the failure is logged and
// the queue goes on as after any reply.
TEST_F(VideoReplyPoses, AReplysPoseChangesOnceItHasPlayedAndAFailedChangeIsOnlyLogged) {
    ASSERT_EQ(idles_in("stand").size(), 2u);
    ASSERT_EQ(idles_in("sit").size(), 1u);
    struct Case {
        std::string_view target;
        std::string idle;  // after the change; empty: unchanged
        std::string error;
    };
    const Case cases[] = {
        {"sit", idles_in("sit").at(0), ""},
        // Of two idles of one pose the draw picks; the second here.
        {"stand", idles_in("stand").at(1), ""},
        {"fly", "", std::string(characters::ambient::kNoSuchPose)},
        // A case, not a like: poses compare exactly.
        {"Sit", "", std::string(characters::ambient::kNoSuchPose)},
    };
    std::size_t changed = 0, failed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const auto before = state().idle_id;
        dev->queue_turn(DevTurnStream().reply("我换个姿势", later_pose(c.target)).done().answer());
        const auto id = shown_reply(std::string(c.target));
        // Nothing changes while the reply is on screen.
        EXPECT_EQ(state().idle_id, before);
        EXPECT_EQ(logged("player", "later_changed").size(), changed);
        EXPECT_EQ(logged("player", "later_failed").size(), failed);

        played(id);
        const json later = {{"kind", "pose"}, {"target", c.target}};
        if (c.error.empty()) {
            // An acknowledgement the queue ignored says why.
            ASSERT_TRUE(logs("player", "later_changed", ++changed))
                << json(logged("player", "reply_ack_ignored")).dump() << "; "
                << json(logged("player", "later_failed")).dump();
            EXPECT_EQ(logged("player", "later_changed").back()["data"], json({{"later", later}}));
            EXPECT_EQ(state().idle_id, c.idle);
        } else {
            ASSERT_TRUE(logs("player", "later_failed", ++failed));
            const auto line = logged("player", "later_failed").back();
            EXPECT_EQ(line["level"], "error");
            EXPECT_EQ(line["data"], json({{"stage", "change"}, {"later", later}, {"error", c.error}}));
            EXPECT_EQ(state().idle_id, before);
        }
        // The reply retired as any other: the next one can come.
        const auto after = state();
        EXPECT_EQ(after.phase, core::ReplyPhase::idle);
        EXPECT_FALSE(after.replyRequestId);
        EXPECT_FALSE(after.error);
    }
}

// The job request of a reply, member by member as the service received it:
// the framing of the idle she shows (none without a manifest to find it
// in), and the reply's diagnostics context only while the consent matches.
// The delivery consent as the test sets it.
struct ConsentedVideoReplyPoses : VideoReplyPoses {
    struct Consent final : NoDeliveryDiagnostics {
        explicit Consent(const bool& consent) : consent(consent) {}
        bool delivery_consent_matches(const conversation::ReplyDiagnostics&) override { return consent; }
        const bool& consent;
    };
    app::Parts make_parts() override {
        auto parts = VideoReplyPoses::make_parts();
        parts.delivery_diagnostics = std::make_shared<Consent>(consent);
        return parts;
    }
    bool consent = false;
};

TEST_F(ConsentedVideoReplyPoses, TheJobRequestNamesHerFramingAndCarriesAConsentedDiagnostic) {
    struct Case {
        std::string_view what;
        std::string idle;
        bool has_context;
        bool consented;
        conversation::ReplyTrigger trigger;
        std::string framing;  // the member as written, empty: left out
        std::string diagnostic;
    };
    const Case cases[] = {
        {"standing", idles_in("stand").at(1), false, false, conversation::ReplyTrigger::user, R"(,"framing":"near")", ""},
        {"sitting", idles_in("sit").at(0), false, false, conversation::ReplyTrigger::user, R"(,"framing":"far")", ""},
        {"a context without consent", idles_in("sit").at(0), true, false, conversation::ReplyTrigger::outreach,
         R"(,"framing":"far")", ""},
        {"a consented context", idles_in("sit").at(0), true, true, conversation::ReplyTrigger::outreach,
         R"(,"framing":"far")",
         R"("diagnostic":{"consent":"delivery","sessionId":"s-1","exchangeId":"x-4","deliveryId":"d-4",)"
         R"("trigger":"outreach"},)"},
        // Last: her manifest is taken away, so no framing holds the idle.
        {"no manifest to look in", idles_in("sit").at(0), false, false, conversation::ReplyTrigger::user, "", ""},
    };
    std::size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        consent = c.consented;
        if (c.framing.empty()) **app->playback().media.lock() = nullptr;
        ASSERT_TRUE(core::change_state(app->core(), [&](core::AppSnapshot& s) { s.idle_id = c.idle; }));
        const std::string exchange = "x-" + std::to_string(n);
        conversation::ReplySegment segment;
        segment.source = conversation::ReplySource{std::string(kVideoCharacter), exchange, c.trigger, std::nullopt};
        segment.delivery_id = "d-" + std::to_string(n);
        if (c.has_context)
            segment.diagnostics = conversation::ReplyDiagnostics{
                {"s-1", exchange, *segment.delivery_id, std::string(conversation::reply_trigger_text(c.trigger))},
                std::make_shared<conversation::reply_queue::DiagnosticsGrant>()};
        segment.enqueued_at = std::chrono::steady_clock::now();
        {
            auto& replies = app->conversation().replies();
            auto queue = replies.reply_queue().lock_ignoring_poison();
            ASSERT_TRUE(conversation::reply_queue::push_reply_segment(*queue, "看", std::move(segment), false));
            ASSERT_TRUE(replies.dispatch_reply_segment(*queue));
        }
        ASSERT_TRUE(pump([&] { return video->submitted().size() == n && state().phase == core::ReplyPhase::ready; }));
        const auto sent = video->submitted().back();
        EXPECT_EQ(sent.body, "{" + c.diagnostic + R"("requestId":")" + sent.request_id + R"(","characterId":")" +
                                 std::string(kVideoCharacter) + R"(","exchangeId":")" + exchange + "\"" + c.framing +
                                 "}");
        EXPECT_EQ(sent.request_id, state().clip.requestId);
        EXPECT_EQ(sent.idempotency_key.size(), 32u);
        played(sent.request_id);
    }
}

// Every turn tells the service, member by member, how she appears: the
// framing holding the idle she shows and its pose, from her manifest, and
// the action of the later video being made for her meanwhile.
TEST_F(VideoReplyPoses, ATurnTellsTheServiceWhereSheStandsAndWhatIsBeingMadeForHer) {
    dev->queue_turn(DevTurnStream().reply("嗯").done().answer());
    shown_reply("你好");

    // A wave's video is in the making for her when the next turn goes.
    const auto preparing = [&](std::optional<std::string> action) {
        auto queue = app->conversation().replies().reply_queue().lock_ignoring_poison();
        if (action) queue->later = conversation::reply_queue::LaterPreparation{std::string(kVideoCharacter), *action, {}, "later-1"};
        else queue->later.reset();
    };
    preparing("wave");
    ASSERT_TRUE(core::change_state(app->core(), [&](core::AppSnapshot& s) { s.idle_id = idles_in("sit").at(0); }));
    dev->queue_turn(DevTurnStream().reply("好").done().answer());
    EXPECT_EQ(invoke("chat", "send_message", {{"text", "坐下吧"}}), "ok null");
    const bool sent = pump([&] { return dev->turns().size() == 2; });
    preparing(std::nullopt);
    ASSERT_TRUE(sent);

    const auto turns = dev->turns();
    const json first = turns[0]["appearance"], second = turns[1]["appearance"];
    EXPECT_EQ(first.size(), 2u) << first;
    EXPECT_EQ(first["framing"], "near");
    EXPECT_EQ(first["pose"], "stand");
    EXPECT_EQ(second.size(), 3u) << second;
    EXPECT_EQ(second["framing"], "far");
    EXPECT_EQ(second["pose"], "sit");
    EXPECT_EQ(second["preparing"], "wave");
}

// The service no longer knows her: the failed turn takes her off the
// desktop as the game stream would, and the player gets no chat line for it.
TEST_F(VideoReplies, ATurnTheServiceRefusesForAnUnknownCharacterTakesHerOffTheDesktop) {
    program->shell.windows["pet"].visible = true;
    service->script("POST", "/api/characters/" + std::string(kVideoCharacter) + "/turns",
                    DevReply::error(404, "unknown_character"));
    EXPECT_EQ(invoke("chat", "send_message", {{"text", "你好"}}), "ok null");
    ASSERT_TRUE(logs("app", "character_unavailable"));
    EXPECT_EQ(logged("app", "character_unavailable").at(0)["data"], json({{"characterId", kVideoCharacter}}));
    ASSERT_TRUE(pump([&] { return !state().overlayVisible && !program->shell.windows["pet"].visible; }));
    EXPECT_FALSE(state().characterId);
    EXPECT_FALSE(state().chat.busy);
    EXPECT_TRUE(logged("conversation", "turn_failed").empty());
    for (const auto& e : program->shell.emitted)
        if (e.event == "brain-message") {
            EXPECT_NE(json::parse(e.payload)["role"], "system") << e.payload;
        }
    EXPECT_TRUE(video->submissions().empty());
}

// A character the catalogue no longer lists gets no video: the reply fails
// with the catalogue's text before anything reaches the service.
TEST_F(VideoReplies, ACharacterTheCatalogueNoLongerListsGetsNoVideo) {
    write_file(characters::catalog::catalog_path(root.path()), characters::catalog::write_catalog({}));
    EXPECT_EQ(invoke("chat", "send_message", {{"text", "你好"}}), "ok null");
    ASSERT_TRUE(logs("generation", "operation_summary"));
    EXPECT_EQ(logged("generation", "operation_summary").at(0)["data"]["error"],
              std::string(characters::catalog::kNotListed));
    EXPECT_TRUE(video->submissions().empty());
    // The summary is logged before the failure reaches the state: wait for it.
    ASSERT_TRUE(pump([&] { return state().error.has_value(); }));
    EXPECT_EQ(state().error, std::string(characters::catalog::kNotListed));
}

}  // namespace
}  // namespace tulv::testing
