// The game progress end to end inside one test process: the pet's
// `game_connect` through the command router, the real HTTP client over real
// sockets to the development service's companion endpoints, the stream task
// on the shared runtime, and a fake shell playing the main thread.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/state.h"
#include "game/game_sync.h"
#include "game/snapshot.h"
#include "game/wiring.h"
#include "net/http_client.h"
#include "support/dev_service_companion.h"
#include "support/signed_in_app.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::string_view kCharacter = kSignedInCharacter;

// Signed in, with the companion's endpoints and the game progress installed,
// and her window on the desktop.
struct GameEndToEnd : SignedInConversation {
    void add_endpoints(DevService& dev) override {
        companion = std::make_unique<DevCompanion>(add_companion_endpoints(dev));
    }
    void SetUp() override {
        SignedInConversation::SetUp();
        if (HasFatalFailure()) return;
        app->core().session.set_signed_in(true);
        ASSERT_TRUE(app->core().session.set_identity(account::SessionIdentity{service->url(), "dev-account"}));
        game::install_game(*app, net::make_client(program->runtime.executor(), net::stream_client_config()).value());
        ASSERT_TRUE(app::change_state(*app, [](app::AppSnapshot& s) { s.overlayVisible = true; }));
    }

    std::vector<json> payloads(std::string_view event) const {
        std::vector<json> out;
        for (const auto& e : program->shell.emitted)
            if (e.event == event) out.push_back(json::parse(e.payload));
        return out;
    }
    bool connected_count(std::size_t n) const {
        std::size_t seen = 0;
        for (const auto& c : payloads("game-connection")) seen += c.value("connected", false) ? 1 : 0;
        return seen >= n;
    }

    std::unique_ptr<DevCompanion> companion;
};

TEST_F(GameEndToEnd, OneSubscriptionSurvivesADropResumesAndSavesTheCompanion) {
    EXPECT_EQ(program->invoke("pet", "game_connect"), "ok null");
    ASSERT_TRUE(pump([&] { return connected_count(1); }));
    const auto saved = game::companion_file_path(root.path(), kCharacter);
    ASSERT_TRUE(pump([&] { return std::filesystem::exists(*saved); }));
    EXPECT_EQ(game::remembered_companion(root.path(), kCharacter, "dev-account")["rules"]["poseSeconds"], 20);

    // A second connect keeps the subscription: one stream stays open.
    EXPECT_EQ(program->invoke("pet", "game_connect"), "ok null");
    companion->push_event(kCharacter, "turn", json{{"id", "t1"}, {"synced", "41"}, {"text", "hi"}});
    ASSERT_TRUE(pump([&] { return !payloads("chat-turn").empty(); }));
    EXPECT_EQ(payloads("chat-turn")[0]["character"], kCharacter);
    EXPECT_EQ(companion->open_streams(), 1u);

    // The stream drops: the task comes back within about a second, from its
    // cursor, and the windows are not told of the drop.
    const auto failures_before = payloads("game-connection").size();
    companion->close_streams();
    ASSERT_TRUE(pump([&] { return companion->since_values().size() >= 2 && companion->open_streams() == 1; }));
    EXPECT_EQ(companion->since_values()[0], std::nullopt);
    EXPECT_EQ(companion->since_values()[1], std::optional<std::string>("41"));
    for (std::size_t i = failures_before; i < payloads("game-connection").size(); ++i)
        EXPECT_TRUE(payloads("game-connection")[i]["error"].is_null());
}

TEST_F(GameEndToEnd, SpeaksFirstOnlyWhenAllowedAndLetsAGoneCharacterGo) {
    ASSERT_TRUE(app::change_state(*app, [](app::AppSnapshot& s) { s.quiet = true; }));
    EXPECT_EQ(program->invoke("pet", "game_connect"), "ok null");
    ASSERT_TRUE(pump([&] { return connected_count(1); }));

    // Quiet mode: skipped and logged; the service is not asked for a turn.
    companion->push_event(kCharacter, "outreach", json{{"id", "o1"}});
    ASSERT_TRUE(pump([&] {
        for (const auto& line : read_lines(root.path() / "work/logs/conversation.jsonl"))
            if (line.contains("outreach_skipped")) return true;
        return false;
    }));
    EXPECT_TRUE(conversation->turns().empty());

    // Present and idle: the outreach turn reaches the service.
    ASSERT_TRUE(app::change_state(*app, [](app::AppSnapshot& s) { s.quiet = false; }));
    companion->push_event(kCharacter, "outreach", json{{"id", "o2"}});
    ASSERT_TRUE(pump([&] { return !conversation->turns().empty(); }));
    EXPECT_EQ(conversation->turns()[0]["input"]["kind"], "outreach");

    // The service says she is gone: she leaves the screen, the task ends.
    companion->push(kCharacter, "event: unavailable\ndata: {}\n\n");
    ASSERT_TRUE(pump([&] {
        auto state = app::read_state(*app);
        return state && !state->characterId;
    }));
    // The task ended, or a character switch already took it out.
    ASSERT_TRUE(pump([&] {
        const auto& task = (*app->game().sync().inner.lock())->task;
        return !task || task->is_finished();
    }));
}

}  // namespace
}  // namespace tulv::testing
