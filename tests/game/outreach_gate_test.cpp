#include "game/outreach_gate.h"

#include <gtest/gtest.h>

namespace tulv::game {
namespace {

using namespace std::chrono_literals;

struct Desk {
    std::optional<std::chrono::milliseconds> resumed = std::nullopt;
    bool state_broken = false;
    bool visible = true;
    bool quiet = false;
    bool entrance = false;
    bool speaking = false;
    std::optional<std::string> away = std::nullopt;
    bool accepts = true;
};

// The gate over one desktop; `asked` collects the facts it read, in order.
std::string gate(const Desk& d, std::vector<std::string>& asked) {
    OutreachFacts facts;
    std::mutex actions;
    facts.hold_actions = [&] {
        asked.push_back("hold");
        return std::unique_lock(actions);
    };
    facts.since_resumed = [&]() -> std::optional<std::chrono::steady_clock::duration> {
        asked.push_back("resumed");
        return d.resumed;
    };
    facts.on_desktop = [&]() -> Result<OnDesktop> {
        asked.push_back("desktop");
        if (d.state_broken) return fail("broken");
        return OnDesktop{d.visible, d.quiet};
    };
    facts.entrance_holding = [&] {
        asked.push_back("entrance");
        return d.entrance;
    };
    facts.character_is_speaking = [&] {
        asked.push_back("speaking");
        return d.speaking;
    };
    facts.away_reason = [&](std::chrono::seconds limit) {
        asked.push_back("away " + std::to_string(limit.count()));
        return d.away;
    };
    facts.begin_turn = [&](const std::string& id) {
        asked.push_back("turn " + id);
        return d.accepts;
    };
    return outreach_skip_reason(facts, "o1").value_or("started");
}

TEST(OutreachGate, TheFirstCheckThatAppliesDecides) {
    struct Case {
        std::string_view name;
        Desk desk;
        std::string want;
        std::string last_asked;
    };
    const Case cases[] = {
        {"resumed 119.9 s ago", {.resumed = 119'900ms}, "刚为更新重启，这次不主动开口。", "resumed"},
        {"resumed 120 s ago", {.resumed = 120s}, "started", "turn o1"},
        {"state unreadable", {.state_broken = true}, "无法读取陪伴状态。", "desktop"},
        {"quiet before speaking", {.quiet = true, .speaking = true}, "人物不在桌面上，这次不主动开口。", "desktop"},
        {"pet hidden", {.visible = false}, "人物不在桌面上，这次不主动开口。", "desktop"},
        {"entrance holds", {.entrance = true}, "角色正在说话，这次不主动开口。", "entrance"},
        {"speaking before away", {.speaking = true, .away = "idle"}, "角色正在说话，这次不主动开口。", "speaking"},
        {"screen locked", {.away = "screen_locked"}, "玩家不在电脑前（screen_locked），这次不主动开口。", "away 600"},
        {"idle", {.away = "idle"}, "玩家不在电脑前（idle），这次不主动开口。", "away 600"},
        {"conversation busy", {.accepts = false}, "角色正忙，这次不主动开口。", "turn o1"},
        {"all clear", {}, "started", "turn o1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> asked;
        EXPECT_EQ(gate(c.desk, asked), c.want);
        EXPECT_EQ(asked.back(), c.last_asked);
        // The action lock comes before every check.
        EXPECT_EQ(asked.front(), "hold");
    }
}

}  // namespace
}  // namespace tulv::game
