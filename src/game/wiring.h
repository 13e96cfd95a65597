// The game progress's reading of the companion: what the outreach gate
// looks at and whether the character may change pose.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"
#include "core/forward.h"
#include "game/game_window.h"
#include "game/outreach_gate.h"

namespace tulv::game {

struct Context;

// What the outreach gate reads of the companion, through the game's record;
// lives no longer than it.
class CompanionOutreachFacts : public OutreachFacts {
public:
    explicit CompanionOutreachFacts(Context& ctx) : m_ctx(ctx) {}

    std::unique_lock<std::mutex> hold_actions() const override;
    std::optional<std::chrono::steady_clock::duration> since_resumed() const override;
    Result<OnDesktop> on_desktop() const override;
    bool entrance_holding() const override;
    bool character_is_speaking() const override;
    std::optional<std::string> away_reason(std::chrono::seconds idle_limit) const override;
    bool begin_turn(const std::string& outreach_id) const override;

private:
    Context& m_ctx;
};

// Whether the character may change pose: nothing generating or pending, the
// chat not busy, no action playing. A broken state lock does not stop her.
bool character_idle_for_pose(core::AppCore& core);

}  // namespace tulv::game
