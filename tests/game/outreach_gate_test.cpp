#include "game/outreach_gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

// One desktop's facts; `asked` collects the facts the gate read, in order.
class DeskFacts final : public OutreachFacts {
public:
    DeskFacts(const Desk& desk, std::vector<std::string>& asked) : m_desk(desk), m_asked(asked) {}

    std::unique_lock<std::mutex> hold_actions() const override {
        m_asked.push_back("hold");
        return std::unique_lock(m_actions);
    }
    std::optional<std::chrono::steady_clock::duration> since_resumed() const override {
        m_asked.push_back("resumed");
        return m_desk.resumed;
    }
    Result<OnDesktop> on_desktop() const override {
        m_asked.push_back("desktop");
        if (m_desk.state_broken) return fail("broken");
        return OnDesktop{m_desk.visible, m_desk.quiet};
    }
    bool entrance_holding() const override {
        m_asked.push_back("entrance");
        return m_desk.entrance;
    }
    bool character_is_speaking() const override {
        m_asked.push_back("speaking");
        return m_desk.speaking;
    }
    std::optional<std::string> away_reason(std::chrono::seconds limit) const override {
        m_asked.push_back("away " + std::to_string(limit.count()));
        return m_desk.away;
    }
    bool begin_turn(const std::string& id) const override {
        m_asked.push_back("turn " + id);
        return m_desk.accepts;
    }

private:
    const Desk& m_desk;
    std::vector<std::string>& m_asked;
    mutable std::mutex m_actions;
};

std::string gate(const Desk& d, std::vector<std::string>& asked) {
    const DeskFacts facts(d, asked);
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
