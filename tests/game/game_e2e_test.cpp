// The game progress end to end inside one test process: the pet's
// `game_connect` through the command router, the real HTTP client over real
// sockets to the development service's companion endpoints, the stream task
// on the shared runtime, and a fake shell playing the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/app.h"
#include "app/contexts.h"
#include "core/state.h"
#include "characters/catalog.h"
#include "conversation/conversation.h"
#include "game/context.h"
#include "game/game_sync.h"
#include "game/outreach_gate.h"
#include "game/snapshot.h"
#include "game/wiring.h"
#include "net/http_client.h"
#include "support/dev_service_companion.h"
#include "support/dev_service_video.h"
#include "support/signed_in_app.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Signed in, with the companion's endpoints and the game progress installed,
// and her window on the desktop.
struct GameEndToEnd : SignedInConversation {
    void add_endpoints(DevService& dev) override {
        companion = std::make_unique<DevCompanion>(add_companion_endpoints(dev));
    }
    void give(InProcessApp& program, AppGiven& given) override { give_game_stream(program, given); }
    // The game window and the progress calls are the application's own.
    app::Parts make_parts() override { return without_entrance(); }
    void SetUp() override {
        SignedInConversation::SetUp();
        if (HasFatalFailure()) return;
        install_game_progress();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(core::change_state(app->core(), [](core::AppSnapshot& s) { s.overlayVisible = true; }));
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
    const auto saved = game::companion_file_path(root.path(), kSignedInCharacter);
    ASSERT_TRUE(pump([&] { return std::filesystem::exists(*saved); }));
    EXPECT_EQ(game::remembered_companion(root.path(), kSignedInCharacter, "dev-account")["rules"]["poseSeconds"], 20);

    // A second connect keeps the subscription: one stream stays open.
    EXPECT_EQ(program->invoke("pet", "game_connect"), "ok null");
    companion->push_event(kSignedInCharacter, "turn", json{{"id", "t1"}, {"synced", "41"}, {"text", "hi"}});
    ASSERT_TRUE(pump([&] { return !payloads("chat-turn").empty(); }));
    EXPECT_EQ(payloads("chat-turn")[0]["character"], kSignedInCharacter);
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
    ASSERT_TRUE(core::change_state(app->core(), [](core::AppSnapshot& s) { s.quiet = true; }));
    EXPECT_EQ(program->invoke("pet", "game_connect"), "ok null");
    ASSERT_TRUE(pump([&] { return connected_count(1); }));

    // Quiet mode: skipped and logged; the service is not asked for a turn.
    companion->push_event(kSignedInCharacter, "outreach", json{{"id", "o1"}});
    ASSERT_TRUE(pump([&] {
        for (const auto& line : read_lines(root.path() / "work/logs/conversation.jsonl"))
            if (line.contains("outreach_skipped")) return true;
        return false;
    }));
    EXPECT_TRUE(conversation->turns().empty());

    // Present and idle: the outreach turn reaches the service.
    ASSERT_TRUE(core::change_state(app->core(), [](core::AppSnapshot& s) { s.quiet = false; }));
    companion->push_event(kSignedInCharacter, "outreach", json{{"id", "o2"}});
    ASSERT_TRUE(pump([&] { return !conversation->turns().empty(); }));
    EXPECT_EQ(conversation->turns()[0]["input"]["kind"], "outreach");

    // The service says she is gone: she leaves the screen, the task ends.
    companion->push(kSignedInCharacter, "event: unavailable\ndata: {}\n\n");
    ASSERT_TRUE(pump([&] {
        auto state = core::read_state(app->core());
        return state && !state->characterId;
    }));
    // The task ended, or a character switch already took it out.
    ASSERT_TRUE(pump([&] {
        const auto& task = (*app->game().sync().inner.lock())->task;
        return !task || task->is_finished();
    }));
}

// The outreach gate and a typed message on two threads, with video replies:
// the player's turn leaves a reply being made when it ends. The gate stops
// between its checks and the turn start (a sequence point in place of its
// turn start) while the message goes in; the gate goes on only once the
// message's turn has ended with its reply under way, or the message waits
// for the action lock. Without that lock the outreach starts beside the
// player's reply; with it, it starts before the message (which then takes
// the turn over) or not at all.
struct OutreachRace : GameEndToEnd {
    // Notes that a taker of the action lock found it held.
    struct HeardWait final : core::ActionContention {
        void contended() override { waited = true; }
        std::atomic<bool> waited{false};
    };
    void add_endpoints(DevService& dev) override {
        GameEndToEnd::add_endpoints(dev);
        video = std::make_unique<DevVideo>(add_video_endpoints(dev));
    }
    void give(InProcessApp& program, AppGiven& given) override {
        GameEndToEnd::give(program, given);
        given.action_contention = lock_waits;
    }
    app::Parts make_parts() override {
        auto parts = GameEndToEnd::make_parts();
        parts.conversation.merge_delay = 0ms;
        return parts;
    }
    void SetUp() override {
        GameEndToEnd::SetUp();
        if (HasFatalFailure()) return;
        video->set_script({.polls = 1});
        (*app->core().settings.lock())->text_replies = false;
        characters::catalog::Entry listed;
        listed.id = std::string(kSignedInCharacter);
        listed.name = "Rain";
        write_file(characters::catalog::catalog_path(root.path()), characters::catalog::write_catalog({listed}));
        ASSERT_TRUE(core::change_state(app->core(), [](core::AppSnapshot& s) {
            s.playback = core::Playback{};
            s.playback->characterId = std::string(kSignedInCharacter);
        }));
        auto inner = app->game().sync().inner.lock();
        (*inner)->character_id = std::string(kSignedInCharacter);
        (*inner)->state = std::make_shared<const json>(json{{"companion", {{"videoReply", true}}}});
    }
    // A reply of the player's turn is being made or shown, and that turn ended.
    bool players_reply_under_way() {
        auto queue = app->conversation().replies().reply_queue().lock_ignoring_poison();
        auto slot = app->conversation().turn_slot().lock();
        return queue->active_reply_id && slot && !(*slot)->running.trigger;
    }

    std::unique_ptr<DevVideo> video;
    const std::shared_ptr<HeardWait> lock_waits = std::make_shared<HeardWait>();
};

TEST_F(OutreachRace, AnOutreachNeverStartsBesideThePlayersTurn) {
    std::atomic<bool>& message_waits = lock_waits->waited;

    std::promise<void> checked, go;
    auto gone = go.get_future().share();
    std::atomic<bool> started{false}, beside{false};
    // The program's own facts, held at the turn's start until the player's
    // message is on its way.
    struct HeldTurn final : game::CompanionOutreachFacts {
        HeldTurn(OutreachRace& race, std::promise<void>& checked, std::shared_future<void> gone,
                 std::atomic<bool>& started, std::atomic<bool>& beside)
            : CompanionOutreachFacts(*race.app->contexts().game),
              race(race), checked(checked), gone(std::move(gone)), started(started), beside(beside) {}
        bool begin_turn(const std::string& id) const override {
            checked.set_value();
            gone.wait();
            const bool under_way = race.players_reply_under_way();
            started = CompanionOutreachFacts::begin_turn(id);
            beside = started && under_way;
            return started.load();
        }
        OutreachRace& race;
        std::promise<void>& checked;
        const std::shared_future<void> gone;
        std::atomic<bool>& started;
        std::atomic<bool>& beside;
    };
    const HeldTurn facts(*this, checked, gone, started, beside);
    std::thread gate([&] { game::outreach_gate(facts, app->core().logger, "o1"); });
    ASSERT_EQ(checked.get_future().wait_for(20s), std::future_status::ready);

    // The message is sent from the player's thread (a command runs in place
    // on the thread that invokes it) and may wait there for the action lock;
    // this thread plays the main loop only while no command runs elsewhere.
    std::shared_future<shell::InvokeResult> answer;
    std::atomic<bool> sent{false};
    std::thread player([&] {
        answer = program->start("chat", "send_message", {{"text", "你好"}});
        sent = true;
    });
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!message_waits && !sent && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    // Not held back: the message's turn runs to its end, leaving its reply.
    const bool met = message_waits || (sent && pump([&] { return players_reply_under_way(); }));
    go.set_value();
    gate.join();
    player.join();
    ASSERT_TRUE(met) << "turns " << conversation->turns().size() << ", jobs " << video->submissions().size()
                     << ", phase " << static_cast<int>(core::read_state(app->core())->phase) << ", error "
                     << core::read_state(app->core())->error.value_or("-");
    EXPECT_EQ(program->finish(answer), "ok null");

    EXPECT_FALSE(beside) << "the outreach started while the player's reply was under way";
    // The player's turn reached the service in any case; an outreach that
    // started went before it.
    ASSERT_TRUE(pump([&] {
        return std::ranges::any_of(conversation->turns(), [](const json& t) { return t["input"]["kind"] == "said"; });
    }));
    if (started) {
        EXPECT_TRUE(message_waits);
    }
}

}  // namespace
}  // namespace tulv::testing
