// The entrance on the fake shell with a fake clock: where the window goes,
// how the hold and the watchdogs end it, the seven commands and their
// refusals, the claim forwarded from the pet, and how the arrival turn's
// outcome settles the claim.
#include "characters/entrance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/state.h"
#include "base/runtime.h"
#include "characters/catalog.h"
#include "characters/entrance_commands.h"
#include "conversation/conversation.h"
#include "conversation/said_report.h"
#include "log/logger.h"
#include "support/in_process_app.h"
#include "support/test_helpers.h"

namespace tulv::characters::entrance {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using shell::Monitor;

constexpr std::string_view kHerId = "0190a5b2c3d47abca123456789abcd01";

Monitor display(std::string name, int x, int y, int w, int h, double scale = 1.0) {
    return Monitor{std::move(name), {x, y}, {w, h}, {x, y}, {w, h}, scale, false, 0.0};
}

TEST(EntranceDisplay, NearestToTheCentreOfHerBoxFirstListedOnATie) {
    const std::vector<Monitor> two = {display("A", 0, 0, 1920, 1080), display("B", 1920, 0, 1920, 1080)};
    struct Case { const char* name; double x, y, w, h; const char* want; };
    const Case cases[] = {
        {"inside the second", 2500, 300, 300, 450, "B"},
        {"below the first", 400, 1500, 300, 450, "A"},
        {"right of both", 4200, 100, 300, 450, "B"},
        {"on the seam: the first listed", 1770, 100, 300, 450, "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* chosen = entrance_display(two, c.x, c.y, c.w, c.h);
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->name, c.want);
    }
    EXPECT_EQ(entrance_display({}, 0, 0, 1, 1), nullptr);
}

TEST(EntranceDisplay, StageIsInLogicalPixelsOfItsDisplay) {
    const auto g = stage_geometry(display("B", 1920, 0, 3840, 2160, 2.0), 3480, 1380, 600, 900);
    EXPECT_EQ(g.width, 1920);
    EXPECT_EQ(g.height, 1080);
    EXPECT_EQ(g.her, (StageRect{780, 690, 300, 450}));
    EXPECT_EQ(g.foot, 1140);
}

// The entrance's clock, moved by the test: a wait ends when the clock has
// passed its limit, or when its ticket fires. Each running wait notes the
// time it last looked at, so a test knows when every wait has seen a move
// of the clock and gone on waiting.
struct FakeEntranceClock final : EntranceClock {
    Task<WaitEnd> wait(std::shared_ptr<WakeAll::Ticket> ticket, std::chrono::milliseconds limit) override;

    std::atomic<std::int64_t> now_ms{0};
    std::mutex mutex;
    std::vector<std::int64_t> asked;
    std::map<std::uint64_t, std::int64_t> looked;  // by running wait
    std::uint64_t next_wait = 0;

    std::vector<std::int64_t> waits() {
        std::lock_guard lock(mutex);
        return asked;
    }
    // The number of waits running, once each has looked at the clock's
    // present time; none before.
    std::optional<std::size_t> running_after_a_look() {
        std::lock_guard lock(mutex);
        for (const auto& [wait, at] : looked)
            if (at < now_ms.load()) return std::nullopt;
        return looked.size();
    }
};

Task<WaitEnd> fake_wait(FakeEntranceClock* clock, std::shared_ptr<WakeAll::Ticket> ticket,
                        std::chrono::milliseconds limit) {
    const std::int64_t until = clock->now_ms.load() + limit.count();
    std::uint64_t id = 0;
    {
        std::lock_guard lock(clock->mutex);
        clock->asked.push_back(limit.count());
        id = clock->next_wait++;
        clock->looked[id] = clock->now_ms.load();
    }
    // Ended or aborted, the wait is no longer running.
    struct Leave {
        FakeEntranceClock* clock;
        std::uint64_t id;
        ~Leave() {
            std::lock_guard lock(clock->mutex);
            clock->looked.erase(id);
        }
    } leave{clock, id};
    const auto look = [&] {
        const std::int64_t now = clock->now_ms.load();
        std::lock_guard lock(clock->mutex);
        clock->looked[id] = now;
        return now;
    };
    while (look() < until) {
        if (!ticket) {
            co_await sleep_for(1ms);
            continue;
        }
        const WaitEnd end = co_await ticket->wait(1ms);
        if (end == WaitEnd::woken) co_return WaitEnd::woken;
    }
    co_return WaitEnd::timed_out;
}

Task<WaitEnd> FakeEntranceClock::wait(std::shared_ptr<WakeAll::Ticket> ticket, std::chrono::milliseconds limit) {
    return fake_wait(this, std::move(ticket), limit);
}

// Whether a sound server is there for the page.
struct FakeSoundOutput final : SoundOutput {
    bool present() override { return there; }
    std::atomic<bool> there{true};
};

struct Entrances : ::testing::Test {
    void SetUp() override {
        program.install_router([] { return true; });
        // The pet stands on the second display, at scale 2: her box is
        // (3480, 1380) 600 × 900 physical pixels.
        shell.monitor_list = {display("A", 0, 0, 1920, 1080), display("B", 1920, 0, 3840, 2160, 2.0)};
        ASSERT_TRUE(shell.create_window(testing::named_window("pet", false)));
        auto& pet = shell.windows.at("pet");
        pet.position = {3000, 1000};
        pet.size = {1080, 1280};
        pet.scale = 2.0;
        ASSERT_TRUE(core::change_state(app.core(), [](core::AppSnapshot& s) {
            s.characterId = std::string(kHerId);
            s.replyVolume = 60;
        }));
        catalog::Entry her;
        her.id = std::string(kHerId);
        her.name = "小雨";
        her.description = "住在窗边。";
        testing::write_file(catalog::catalog_path(root.path()), catalog::write_catalog({her}));
        auto& texts = app.core().catalogue.state;
        **texts.locale.lock() = "zh";
        (**texts.messages.lock())["zh"]["onboarding.skip"] = "跳过";
    }
    void TearDown() override { program.stop(); }

    void advance(std::chrono::milliseconds by) { clock.now_ms += by.count(); }
    // Moves the clock by less than any running wait has left; true once
    // every one of them has seen the new time and gone on waiting.
    bool advance_within_waits(std::chrono::milliseconds by) {
        std::optional<std::size_t> before;
        if (!program.pump([&] { return (before = clock.running_after_a_look()).has_value(); }, 5s)) return false;
        advance(by);
        std::optional<std::size_t> after;
        if (!program.pump([&] { return (after = clock.running_after_a_look()).has_value(); }, 5s)) return false;
        return after == before;
    }
    // Waits (on the real clock) until the fake clock has `n` waits.
    bool waits_reach(std::size_t n) {
        return program.pump([&] { return clock.waits().size() >= n; }, 5s);
    }
    bool run(std::optional<std::string> bond = "friend") {
        return program.run(run_entrance(app.contexts().characters.get(), EntranceSource::choose, std::move(bond)));
    }
    std::vector<json> logged() {
        log::flush_log();
        std::vector<json> out;
        for (const auto& line : testing::read_lines(root.path() / "work/logs/entrance.jsonl")) {
            const json record = json::parse(line);
            out.push_back(json{{"event", record["event"]}, {"data", record["data"]}});
        }
        return out;
    }
    std::vector<std::string> events() {
        std::vector<std::string> out;
        for (const auto& record : logged()) out.push_back(record["event"]);
        return out;
    }
    bool logs(std::string_view event) {
        return program.pump([&] { return std::ranges::count(events(), std::string(event)) > 0; }, 5s);
    }
    // "label event payload" of what went to one window.
    std::vector<std::string> sent_to(std::string_view label) {
        // The test thread plays the main loop: events emitted by tasks land there.
        shell.drain_main();
        std::vector<std::string> out;
        for (const auto& e : shell.emitted)
            if (e.target == label) out.push_back(e.event + " " + e.payload);
        return out;
    }
    bool claim_settled() {
        return program.pump([&] {
            auto current = app.entrance().current().lock();
            return current && **current && std::holds_alternative<ClaimDone>((**current)->claim);
        }, 5s);
    }
    bool window_gone(const std::string& label) {
        return program.pump([&] { return !shell.windows.contains(label); }, 5s);
    }

    testing::TempDir root;
    // Given to the application, made after them; shared, since its tasks
    // may still wait on the clock while the application goes.
    const std::shared_ptr<FakeEntranceClock> given_clock = std::make_shared<FakeEntranceClock>();
    FakeEntranceClock& clock = *given_clock;
    const std::shared_ptr<FakeSoundOutput> sound = std::make_shared<FakeSoundOutput>();
    testing::InProcessApp program{root.path(), std::make_unique<testing::LoopShell>(),
                                  [this](testing::InProcessApp&, testing::AppGiven& given) {
                                      given.parts.entrance_clock = given_clock;
                                      given.parts.sound_output = sound;
                                  }};
    app::App& app = *program.app;
    testing::FakeShell& shell = program.shell;
};

TEST_F(Entrances, OpensAHiddenWindowOverHerDisplayAndHandsItsStage) {
    ASSERT_TRUE(run());
    ASSERT_TRUE(shell.windows.contains("entrance-1"));
    const auto& window = shell.windows.at("entrance-1");
    EXPECT_EQ(window.options.url, "index.html?view=entrance");
    EXPECT_EQ(window.options.title, "Tulv");
    EXPECT_TRUE(window.options.transparent);
    EXPECT_FALSE(window.options.decorations);
    EXPECT_FALSE(window.options.resizable);
    EXPECT_TRUE(window.options.always_on_top);
    EXPECT_TRUE(window.options.skip_taskbar);
    EXPECT_FALSE(window.visible);
    EXPECT_EQ(window.options.background, (shell::Rgba{0, 0, 0, 0}));
    std::vector<std::string> placing;
    for (const auto& call : shell.calls)
        if (call.starts_with("set_position entrance-1") || call.starts_with("set_size entrance-1")) placing.push_back(call);
    EXPECT_EQ(placing, (std::vector<std::string>{"set_position entrance-1 1920,0", "set_size entrance-1 3840x2160",
                                                 "set_position entrance-1 1920,0"}));
    EXPECT_TRUE(shell.windows.at("pet").visible);

    EXPECT_EQ(program.invoke("entrance-1", "entrance_stage"),
              R"(ok {"id":1,"source":"choose","bond":"friend","width":1920.0,"height":1080.0,)"
              R"("her":{"x":780.0,"y":690.0,"width":300.0,"height":450.0},"foot":1140.0,"name":"小雨",)"
              R"("description":"住在窗边。","picture":null,"volume":0.6,"skip":"跳过"})");
    ASSERT_TRUE(logs("arrival_submitted"));
    const auto records = logged();
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[0], (json{{"event", "entrance_opened"},
                                {"data", {{"id", 1}, {"source", "choose"}, {"bond", "friend"}}}}));
    EXPECT_EQ(records[1]["event"], "arrival_submitted");
}

// Without a sound server the page gets no volume, so it opens no sound
// output: opening one held up the page thread that every window shares.
TEST_F(Entrances, WithoutASoundServerTheStageIsSilent) {
    sound->there = false;
    ASSERT_TRUE(run());
    const auto stage = program.invoke("entrance-1", "entrance_stage");
    ASSERT_TRUE(stage.starts_with("ok ")) << stage;
    EXPECT_EQ(json::parse(stage.substr(3))["volume"], 0.0);
    ASSERT_TRUE(logs("arrival_submitted"));
    EXPECT_EQ(logged().front(), (json{{"event", "entrance_silent"}, {"data", {{"reason", "no_sound_server"}}}}));
}

TEST_F(Entrances, AFailureOnTheWayShowsHerAgainAndStillAsksForHerLine) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string error;
    };
    const auto monitors = shell.monitor_list;
    const Case cases[] = {
        {"no character", [&] { (void)core::change_state(app.core(), [](core::AppSnapshot& s) { s.characterId.reset(); }); },
         "还没有选人物。"},
        {"no compositor", [&] { shell.composited = false; }, "没有窗口合成器，登场动画无法显示。"},
        {"no skip text", [&] { (**app.core().catalogue.state.messages.lock())["zh"].clear(); }, "登场文案还没有就绪。"},
        {"no display", [&] { shell.monitor_list.clear(); }, "没有可用的屏幕。"},
        {"window refused", [&] { shell.fail_next("create_window", "boom"); }, "无法建登场窗口：boom"},
        {"not placed", [&] { shell.fail_next("set_size", "nope"); }, "无法摆放登场窗口：nope"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        shell.emitted.clear();
        const auto before = logged().size();
        ASSERT_TRUE(run(std::nullopt));
        EXPECT_EQ(shell.window_labels(), std::vector<std::string>{"pet"});
        ASSERT_FALSE(sent_to("pet").empty());
        EXPECT_EQ(sent_to("pet").back(), R"(entrance-cue {"cue":"show"})");
        EXPECT_FALSE(app.entrance().holding());
        const auto records = logged();
        ASSERT_GE(records.size(), before + 2);
        EXPECT_EQ(records[before], (json{{"event", "entrance_failed"},
                                         {"data", {{"source", "choose"}, {"bond", nullptr}, {"error", c.error}}}}));
        // The arrival is asked for whatever happened to the window.
        const std::string next = records[before + 1]["event"];
        EXPECT_TRUE(next == "arrival_submitted" || next == "arrival_skipped") << next;

        ASSERT_TRUE(core::change_state(app.core(), [](core::AppSnapshot& s) { s.characterId = std::string(kHerId); }));
        (**app.core().catalogue.state.messages.lock())["zh"]["onboarding.skip"] = "跳过";
        shell.composited = true;
        shell.monitor_list = monitors;
        shell.clear_failures();
    }
}

TEST_F(Entrances, ABusyConversationSkipsTheArrivalAndTheFoldEndsAtOnce) {
    {
        auto slot = app.conversation().turn_slot().lock();
        (*slot)->running.trigger = conversation::ReplyTrigger::outreach;
    }
    ASSERT_TRUE(run());
    EXPECT_EQ(logged().back(), (json{{"event", "arrival_skipped"}, {"data", {{"reason", "busy"}}}}));
    EXPECT_EQ(program.invoke("entrance-1", "entrance_ready"), "ok null");
    EXPECT_EQ(program.invoke("entrance-1", "entrance_folded"), "ok null");
    EXPECT_FALSE(shell.windows.contains("entrance-1"));
    EXPECT_EQ(sent_to("pet").back(), R"(entrance-cue {"cue":"show"})");
    {
        auto slot = app.conversation().turn_slot().lock();
        (*slot)->running = {};
    }
}

TEST_F(Entrances, TheHoldWaitsForThePetAtMost800Milliseconds) {
    std::atomic<bool> done{false};
    const auto hold_and_mark = [](characters::Context* a, std::atomic<bool>* d) -> Task<void> {
        co_await hold_entrance(a);
        d->store(true);
    };
    // Confirmed: the pet answers the cue.
    app.spawn(hold_and_mark(app.contexts().characters.get(), &done), "hold");
    ASSERT_TRUE(waits_reach(1));
    EXPECT_TRUE(app.entrance().holding());
    EXPECT_EQ(sent_to("pet"), std::vector<std::string>{R"(entrance-cue {"cue":"hide"})"});
    EXPECT_EQ(program.invoke("pet", "entrance_held"), "ok null");
    ASSERT_TRUE(program.pump([&] { return done.load(); }, 5s));
    EXPECT_EQ(events(), std::vector<std::string>{"hold_confirmed"});

    // Unconfirmed: after 800 ms on its clock it goes on; the flag stays up.
    done = false;
    app.spawn(hold_and_mark(app.contexts().characters.get(), &done), "hold");
    ASSERT_TRUE(waits_reach(2));
    EXPECT_EQ(clock.waits().back(), 800);
    advance(800ms);
    ASSERT_TRUE(program.pump([&] { return done.load(); }, 5s));
    EXPECT_EQ(events(), (std::vector<std::string>{"hold_confirmed", "entrance_hold_unconfirmed"}));
    EXPECT_TRUE(app.entrance().holding());
    EXPECT_EQ(program.invoke("chat", "entrance_held"), "error 只有角色窗口可以回执。");
}

TEST_F(Entrances, TheWatchdogEndsAPageNotReadyTenSecondsAfterTheWindowOpened) {
    // However soon or late it asked for its stage, a page that has not said
    // it is ready 10 s after the window opened is ended.
    struct Case { const char* name; std::int64_t stage_after_ms; };
    const Case cases[] = {
        {"never asked for its stage", -1},
        {"asked at once", 0},
        {"asked late", 9'000},
    };
    std::uint64_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock.now_ms = 0;
        { std::lock_guard lock(clock.mutex); clock.asked.clear(); }
        const auto before = logged().size();
        ASSERT_TRUE(run());
        const std::string label = entrance_label(++id);
        ASSERT_TRUE(waits_reach(1));
        if (c.stage_after_ms >= 0) {
            ASSERT_TRUE(advance_within_waits(std::chrono::milliseconds(c.stage_after_ms)));
            EXPECT_TRUE(program.invoke(label, "entrance_stage").starts_with("ok ")) << label;
        }
        ASSERT_TRUE(advance_within_waits(std::chrono::milliseconds(9'999 - std::max<std::int64_t>(c.stage_after_ms, 0))));
        EXPECT_TRUE(shell.windows.contains(label));
        advance(std::chrono::milliseconds(1));
        ASSERT_TRUE(window_gone(label));
        EXPECT_EQ(clock.waits(), std::vector<std::int64_t>{10'000});
        ASSERT_TRUE(logs("entrance_not_ready"));
        const auto records = logged();
        const auto ended = std::find_if(records.begin() + static_cast<std::ptrdiff_t>(before), records.end(),
                                        [](const json& r) { return r["event"] == "entrance_not_ready"; });
        ASSERT_NE(ended, records.end());
        EXPECT_EQ((*ended)["data"], json({{"id", id}}));
        EXPECT_EQ(program.invoke(label, "entrance_stage"), "error 登场已结束。");
        EXPECT_EQ(sent_to("pet").back(), R"(entrance-cue {"cue":"show"})");
    }
}

TEST_F(Entrances, TheWatchdogEndsAReadyPageAfter120Seconds) {
    ASSERT_TRUE(run());
    ASSERT_TRUE(waits_reach(1));
    EXPECT_TRUE(program.invoke("entrance-1", "entrance_stage").starts_with("ok "));
    EXPECT_EQ(program.invoke("entrance-1", "entrance_ready"), "ok null");
    EXPECT_TRUE(shell.windows.at("entrance-1").visible);
    advance(10s);
    ASSERT_TRUE(waits_reach(2));
    EXPECT_EQ(clock.waits(), (std::vector<std::int64_t>{10'000, 110'000}));
    EXPECT_TRUE(shell.windows.contains("entrance-1"));
    advance(110s);
    ASSERT_TRUE(window_gone("entrance-1"));
    ASSERT_TRUE(logs("entrance_timed_out"));
    EXPECT_EQ(std::ranges::count(events(), "entrance_not_ready"), 0);
}

TEST_F(Entrances, ASecondEntranceReplacesTheFirstWhoseWatchdogThenDoesNothing) {
    ASSERT_TRUE(run());
    ASSERT_TRUE(waits_reach(1));
    ASSERT_TRUE(run());
    ASSERT_TRUE(waits_reach(2));
    EXPECT_EQ(shell.window_labels(), (std::vector<std::string>{"entrance-2", "pet"}));
    EXPECT_EQ(program.invoke("entrance-1", "entrance_ready"), "error 登场已结束。");
    EXPECT_TRUE(program.invoke("entrance-2", "entrance_stage").starts_with("ok "));
    EXPECT_EQ(program.invoke("entrance-2", "entrance_ready"), "ok null");
    // Both watchdogs pass their first limit and wait out the long one.
    advance(10s);
    ASSERT_TRUE(program.pump([&] { return std::ranges::count(clock.waits(), 110'000) == 2; }, 5s));
    EXPECT_TRUE(shell.windows.contains("entrance-2"));
    EXPECT_EQ(std::ranges::count(events(), "entrance_not_ready"), 0);
}

TEST_F(Entrances, OnlyTheirOwnWindowsDriveTheEntrance) {
    ASSERT_TRUE(run(std::nullopt));
    struct Case { const char* label; const char* command; json args; std::string want; };
    const Case cases[] = {
        {"pet", "entrance_stage", json::object(), "error 登场已结束。"},
        {"entrance-01", "entrance_ready", json::object(), "error 登场已结束。"},
        {"entrance-9", "entrance_close", json::object(), "error 登场已结束。"},
        {"chat", "entrance_held", json::object(), "error 只有角色窗口可以回执。"},
        {"entrance-1", "entrance_claim", {{"id", "x"}}, "error 只有角色窗口可以通知占领。"},
        {"pet", "entrance_claim", {{"id", "x"}}, "ok null"},
        {"entrance-1", "entrance_reveal", json::object(), "ok null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.command);
        EXPECT_EQ(program.invoke(c.label, c.command, c.args), c.want);
    }
    EXPECT_EQ(sent_to("pet").back(), R"(entrance-cue {"cue":"reveal"})");
    EXPECT_TRUE(sent_to("entrance-1").empty());

    EXPECT_EQ(program.invoke("entrance-1", "entrance_close"), "ok null");
    EXPECT_FALSE(shell.windows.contains("entrance-1"));
    for (const auto* command : {"entrance_stage", "entrance_ready", "entrance_reveal", "entrance_folded", "entrance_close"})
        EXPECT_EQ(program.invoke("entrance-1", command), "error 登场已结束。") << command;
}

TEST_F(Entrances, TheClaimAndTheSaidLineReachTheWindowAndTheFoldWaitsForThem) {
    ASSERT_TRUE(run());
    // The arrival turn finds no service here: it settles the claim first.
    ASSERT_TRUE(claim_settled());
    record_arrival_claim(app.entrance(), "line-7", 2);
    EXPECT_EQ(program.invoke("entrance-1", "entrance_ready"), "ok null");
    app.entrance().set_holding(true);

    EXPECT_EQ(program.invoke("pet", "entrance_claim", {{"id", "line-8"}}), "ok null");
    EXPECT_TRUE(sent_to("entrance-1").empty());
    EXPECT_EQ(program.invoke("pet", "entrance_claim", {{"id", "line-7"}}), "ok null");
    EXPECT_EQ(sent_to("entrance-1"), std::vector<std::string>{R"(entrance-claim {"line":2})"});

    // Folded before the line is said: the hold ends, the window lets clicks
    // through and stays.
    EXPECT_EQ(program.invoke("entrance-1", "entrance_folded"), "ok null");
    EXPECT_FALSE(app.entrance().holding());
    EXPECT_TRUE(shell.windows.at("entrance-1").ignore_cursor);

    EXPECT_EQ(program.invoke("pet", "reply_said", {{"id", "line-7"}}), "ok null");
    EXPECT_EQ(sent_to("entrance-1").back(), "entrance-done {}");
    EXPECT_EQ(program.invoke("entrance-1", "entrance_close"), "ok null");
    EXPECT_FALSE(shell.windows.contains("entrance-1"));
    EXPECT_EQ(sent_to("pet").back(), R"(entrance-cue {"cue":"show"})");
}

// Folded, a page that never closes after its line was said holds nothing
// back (the hold is over, clicks pass through, she was revealed, a new
// entrance replaces it): it stays until the watchdog's end.
TEST_F(Entrances, APageThatNeverClosesAfterItsLineIsSaidStaysUntilTheWatchdogEndsIt) {
    ASSERT_TRUE(run());
    ASSERT_TRUE(claim_settled());
    record_arrival_claim(app.entrance(), "line-7", 1);
    ASSERT_TRUE(waits_reach(1));
    EXPECT_TRUE(program.invoke("entrance-1", "entrance_stage").starts_with("ok "));
    EXPECT_EQ(program.invoke("entrance-1", "entrance_ready"), "ok null");
    EXPECT_EQ(program.invoke("entrance-1", "entrance_reveal"), "ok null");
    EXPECT_EQ(program.invoke("entrance-1", "entrance_folded"), "ok null");
    EXPECT_EQ(program.invoke("pet", "reply_said", {{"id", "line-7"}}), "ok null");
    EXPECT_EQ(sent_to("entrance-1").back(), "entrance-done {}");
    EXPECT_FALSE(app.entrance().holding());
    EXPECT_TRUE(shell.windows.at("entrance-1").ignore_cursor);
    EXPECT_EQ(sent_to("pet").back(), R"(entrance-cue {"cue":"reveal"})");

    advance(10s);
    ASSERT_TRUE(waits_reach(2));
    // The watchdog's are the only waits: nothing else ends it sooner.
    EXPECT_EQ(clock.waits(), (std::vector<std::int64_t>{10'000, 110'000}));
    ASSERT_TRUE(advance_within_waits(109s));
    EXPECT_TRUE(shell.windows.contains("entrance-1"));
    advance(1s);
    ASSERT_TRUE(window_gone("entrance-1"));
    ASSERT_TRUE(logs("entrance_timed_out"));
    EXPECT_EQ(sent_to("pet").back(), R"(entrance-cue {"cue":"show"})");
}

TEST_F(Entrances, AFoldedEntranceEndsWhenItsArrivalTurnIsOver) {
    ASSERT_TRUE(run());
    ASSERT_TRUE(claim_settled());
    record_arrival_claim(app.entrance(), "line-7", std::nullopt);
    EXPECT_EQ(program.invoke("entrance-1", "entrance_folded"), "ok null");
    ASSERT_TRUE(shell.windows.contains("entrance-1"));
    // A claim without a bubble number is never forwarded.
    EXPECT_EQ(program.invoke("pet", "entrance_claim", {{"id", "line-7"}}), "ok null");
    EXPECT_TRUE(sent_to("entrance-1").empty());
    log_arrival_skipped(*app.contexts().characters, "already_met");
    ASSERT_TRUE(window_gone("entrance-1"));
    EXPECT_EQ(logged().back(), (json{{"event", "arrival_skipped"}, {"data", {{"reason", "already_met"}}}}));
}

TEST_F(Entrances, TheArrivalTurnWaitsWhileTheEntranceHolds) {
    app.entrance().set_holding(true);
    ASSERT_TRUE(run());
    // The turn (failing: no service) waits on the flag, 120 s at most, and
    // reports nothing meanwhile.
    ASSERT_TRUE(program.pump([&] { return std::ranges::count(clock.waits(), 120'000) == 1; }, 5s));
    // The wait runs: the turn reports only after it.
    ASSERT_TRUE(program.pump([&] { return clock.running_after_a_look().value_or(0) >= 1; }, 5s));
    const auto turn_failures = [&] {
        log::flush_log();
        return testing::read_lines(root.path() / "work/logs/conversation.jsonl").size();
    };
    EXPECT_EQ(turn_failures(), 0u);
    {
        auto current = app.entrance().current().lock();
        EXPECT_TRUE(std::holds_alternative<ClaimPending>((**current)->claim));
    }
    advance(120s);
    ASSERT_TRUE(program.pump([&] { return turn_failures() == 1; }, 5s));
}

}  // namespace
}  // namespace tulv::characters::entrance
