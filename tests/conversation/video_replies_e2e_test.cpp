// Video replies end to end inside one test process: with text replies off
// and the game progress asking for video, a typed message becomes a video
// job at the development service over real sockets, the reply is shown with
// its stream, the pet's reports retire it and the next one plays; a reply
// the hidden pet never reports is retired and its stream cancelled.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/state.h"
#include "conversation/conversation.h"
#include "game/game_sync.h"
#include "net/http_client.h"
#include "support/dev_service.h"
#include "support/dev_service_conversation.h"
#include "support/dev_service_video.h"
#include "support/fake_shell.h"
#include "support/in_process_app.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::string_view kVideoCharacter = "0190a5b2c3d47abca123456789abcdef";

struct VideoReplies : ::testing::Test {
    void SetUp() override {
        service = DevService::start({}).value();
        dev = std::make_unique<DevConversation>(add_conversation_endpoints(*service));
        video = std::make_unique<DevVideo>(add_video_endpoints(*service));
        video->set_script({.polls = 1});
        route_to_dev_service(root.path(), *service);
        program = std::make_unique<InProcessApp>(root.path(), std::make_unique<LoopShell>());
        app = program->app.get();
        app->conversation().seams().ack_look = 200ms;
        auto client = net::make_client(program->runtime.executor(), net::service_client_config()).value();
        const auto signed_in = sign_in_to_dev_service(*program, root.path(), *service, std::move(client));
        ASSERT_TRUE(signed_in) << signed_in.error();
        (*app->core().settings.lock())->text_replies = false;
        {
            auto inner = app->game().sync().inner.lock();
            (*inner)->character_id = std::string(kVideoCharacter);
            (*inner)->state = std::make_shared<const json>(json{{"companion", {{"videoReply", true}}}});
        }
        ASSERT_TRUE(app::change_state(*app, [](app::AppSnapshot& s) {
            s.characterId = std::string(kVideoCharacter);
            s.playback = app::Playback{};
            s.playback->characterId = std::string(kVideoCharacter);
            s.overlayVisible = true;
        }));
    }
    void TearDown() override { program->stop(); }

    bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        return program->pump(done, limit);
    }
    std::string invoke(std::string label, std::string command, json args = json::object()) {
        return program->invoke(std::move(label), std::move(command), std::move(args));
    }
    app::AppSnapshot state() { return app::read_state(*app).value(); }

    // Sends a message and waits until its reply is shown; its request id.
    std::string shown_reply(std::string text) {
        const auto before = video->submissions().size();
        EXPECT_EQ(invoke("chat", "send_message", {{"text", std::move(text)}}), "ok null");
        EXPECT_TRUE(pump([&] {
            const auto s = state();
            return video->submissions().size() > before && s.phase == app::ReplyPhase::ready && s.clip.stream;
        })) << "phase " << static_cast<int>(state().phase) << ", error " << state().error.value_or("-") << ", message "
              << state().message << ", jobs " << video->submissions().size() << ", turns " << dev->turns().size()
              << ", reply " << (dev->turns().empty() ? "" : dev->turns().back().value("reply", ""));
        return state().clip.requestId;
    }

    GatewayReset reset;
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
        EXPECT_EQ(after.phase, app::ReplyPhase::idle);
        EXPECT_FALSE(after.replyRequestId);
    }
    const auto submitted = video->submissions();
    ASSERT_EQ(submitted.size(), 2u);
    EXPECT_EQ(submitted[0]["characterId"], kVideoCharacter);
    EXPECT_TRUE(video->request_cancels().empty());
}

TEST_F(VideoReplies, AReplyTheHiddenPetNeverReportsIsRetiredAndItsStreamCancelled) {
    const auto id = shown_reply("你好");
    const auto stream = *state().clip.stream;
    ASSERT_TRUE(app::change_state(*app, [](app::AppSnapshot& s) { s.overlayVisible = false; }));
    EXPECT_EQ(invoke("pet", "reply_playback_finished", {{"requestId", id}, {"failed", false}}), "ok null");
    ASSERT_TRUE(pump([&] { return !video->stream_cancels().empty(); }));
    EXPECT_EQ(video->stream_cancels().at(0), stream.substr(0, stream.find('/')));
    const auto after = state();
    EXPECT_EQ(after.phase, app::ReplyPhase::idle);
    EXPECT_NE(after.clip.requestId, id);
    EXPECT_TRUE(dev->receipts().empty());
}

}  // namespace
}  // namespace tulv::testing
