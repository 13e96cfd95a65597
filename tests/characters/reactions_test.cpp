#include "characters/reactions.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/test_helpers.h"

namespace tulv::characters::reactions {
namespace {

using namespace std::chrono_literals;

TEST(CanAct, OnlyOnTheDesktopWithNothingSaidOrPrepared) {
    struct Case { std::string_view what; void (*change)(core::AppSnapshot&); bool want; };
    const Case cases[] = {
        {"free", [](core::AppSnapshot&) {}, true},
        {"pet hidden", [](core::AppSnapshot& s) { s.overlayVisible = false; }, false},
        {"a reply pending", [](core::AppSnapshot& s) { s.replyRequestId = "req-1"; }, false},
        {"replies queued", [](core::AppSnapshot& s) { s.replyPending = 1; }, false},
        {"chat busy", [](core::AppSnapshot& s) { s.chat.busy = true; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        core::AppSnapshot state;
        state.overlayVisible = true;
        c.change(state);
        EXPECT_EQ(can_act(state), c.want);
    }
}

TEST(CooldownOf, NearestNanosecondNoneForNothingAndSaturates) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case { double seconds; std::optional<Clock::duration> want; };
    const Case cases[] = {
        {5.0, 5s},
        {0.0000000014, 1ns},  // rounds to the nearest nanosecond
        {1.0000000016, 1'000'000'002ns},
        {0.0, std::nullopt},
        {-1.0, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {kInf, std::nullopt},
        {9.2e9, 9'200'000'000s},  // just inside 2^63 ns
        {9.3e9, Clock::duration::max()},
        {18446744073709551616.0, Clock::duration::max()},  // 2^64 seconds
        {std::numeric_limits<double>::max(), Clock::duration::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(cooldown_of(c.seconds), c.want);
    }
}

TEST(CooldownRunning, OnTheInjectedClock) {
    const Clock::time_point start{100s};
    const playback::ReactionTimes times{{"double_click", start}};
    const auto five = cooldown_of(5);
    struct Case { std::string_view what; std::string_view trigger; std::optional<Clock::duration> cooldown; Clock::duration after; bool want; };
    const Case cases[] = {
        {"4.9 s after: still running", "double_click", five, 4900ms, true},
        {"5 s after: over", "double_click", five, 5s, false},
        {"5 s less a nanosecond", "double_click", five, 5s - 1ns, true},
        {"a last instant after now counts as none elapsed", "double_click", five, -1s, true},
        {"no cooldown", "double_click", std::nullopt, 0s, false},
        {"never played", "listening", five, 0s, false},
        {"saturated cooldown never ends", "double_click", cooldown_of(1e300), 1000000h, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cooldown_running(times, c.trigger, c.cooldown, start + c.after), c.want);
    }
}

playback::CharacterMedia reaction_media() {
    playback::CharacterMedia media;
    media.manifest.characterId = "0190a5b2c3d47abca123456789abcdef";
    media.manifest.actions = {{"wave", "挥手", {"a-wave", "https://cdn.example/a-wave"}}};
    media.manifest.reactions = {
        {"double_click", {{"r-1", {"m-1", "u1"}}, {"r-2", {"m-2", "u2"}}, {"r-3", {"m-3", "u3"}}}},
        {"listening", {}},
    };
    media.reaction_cooldown = {{"double_click", 5}, {"listening", -2}};
    media.reaction_effects = {{"listening", true}, {"double_click", false}};
    return media;
}

TEST(PlanReaction, DrawsAClipTakesTheCooldownAndTheEffect) {
    const auto media = reaction_media();
    struct Case { std::string_view trigger; std::size_t draw; ReactionPlan want; };
    const Case cases[] = {
        {"double_click", 0, {5s, "r-1", false}},
        {"double_click", 2, {5s, "r-3", false}},
        {"double_click", 7, {5s, "r-3", false}},  // a bad draw stays inside
        {"listening", 0, {std::nullopt, std::nullopt, true}},  // empty list, effect only
        {"music_started", 0, {std::nullopt, std::nullopt, false}},  // unknown to the media
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trigger);
        std::size_t bound_seen = 0;
        const playback::DrawBelow draw = [&](std::size_t bound) {
            bound_seen = bound;
            return c.draw;
        };
        EXPECT_EQ(plan_reaction(media, c.trigger, draw), c.want);
        EXPECT_EQ(bound_seen, c.want.clip ? 3u : 0u);
    }
}

constexpr std::string_view kReactionRain = "0190a5b2c3d47abca123456789abcdef";

std::optional<std::string> due_clip(playback::Sync& sync, std::string_view character, std::string_view trigger,
                                    Clock::time_point now) {
    const auto plan = due_reaction(sync, character, trigger, [](std::size_t) { return std::size_t{1}; }, now);
    if (!plan) return std::nullopt;
    return plan->clip.value_or("effect only");
}

TEST(DueReaction, CooldownOnTheInjectedClockCountsOnlyRecordedReactions) {
    playback::Sync sync;
    const Clock::time_point t0{1000s};
    EXPECT_EQ(due_clip(sync, kReactionRain, "double_click", t0), std::nullopt);  // no media yet

    **sync.media.lock() = std::make_shared<const playback::CharacterMedia>(reaction_media());
    EXPECT_EQ(due_clip(sync, "0190a5b2c3d47abcb123456789abcdef", "double_click", t0), std::nullopt);  // another character
    EXPECT_EQ(due_clip(sync, kReactionRain, "music_started", t0), std::nullopt);  // neither clip nor effect
    EXPECT_EQ(due_clip(sync, kReactionRain, "listening", t0), "effect only");

    // A reaction found due but refused afterwards records nothing: no cooldown.
    EXPECT_EQ(due_clip(sync, kReactionRain, "double_click", t0), "r-2");
    EXPECT_EQ(due_clip(sync, kReactionRain, "double_click", t0 + 1s), "r-2");

    record_reaction(sync, "double_click", t0);
    EXPECT_EQ(due_clip(sync, kReactionRain, "double_click", t0 + 4900ms), std::nullopt);
    EXPECT_EQ(due_clip(sync, kReactionRain, "double_click", t0 + 5s), "r-2");
    // Its cooldown is its own: a negative cooldown lets "listening" fire again at once.
    record_reaction(sync, "listening", t0);
    EXPECT_EQ(due_clip(sync, kReactionRain, "listening", t0), "effect only");
}

TEST(CheckMenuAction, OnlyTheHeldMediaActions) {
    playback::Sync sync;
    EXPECT_EQ(testing::show(check_menu_action(sync, "wave")), "error: 这个动作已不在她的菜单里。");  // no media
    **sync.media.lock() = std::make_shared<const playback::CharacterMedia>(reaction_media());
    struct Case { std::string_view action; std::string want; };
    const Case cases[] = {
        {"wave", "ok"},
        {"r-1", "error: 这个动作已不在她的菜单里。"},  // a reaction clip is not on the menu
        {"a-wave", "error: 这个动作已不在她的菜单里。"},  // the media id is not the action's id
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        EXPECT_EQ(testing::show(check_menu_action(sync, c.action)), c.want);
    }
    sync.media.lock()->poison();
    EXPECT_EQ(testing::show(check_menu_action(sync, "wave")), "error: 素材状态异常。");
}

}  // namespace
}  // namespace tulv::characters::reactions
