#include "game/wiring.h"

#include "characters/entrance_state.h"
#include "components/relaunch.h"
#include "core/core.h"
#include "game/context.h"
#include "game/game_sync.h"
#include "game/outreach_gate.h"

namespace tulv::game {
namespace {

// True when a reply plays, is prepared, waits or follows later; a broken
// reply state counts as speaking.
bool reply_under_way(Context& ctx) {
    const auto replies = ctx.reply_queue.hold_replies(false);
    return !replies || replies->under_way();
}

// The outreach turn starts only while no reply is under way, decided under
// the reply queue's lock: a turn of the player's that ended after the gate
// looked may have left one (its routing does not take the action lock).
bool begin_outreach_turn(Context& ctx, const std::string& id) {
    const auto replies = ctx.reply_queue.hold_replies(false);
    if (!replies || replies->under_way()) return false;
    return replies->open_outreach_turn(id);
}

}  // namespace

std::unique_lock<std::mutex> CompanionOutreachFacts::hold_actions() const { return m_ctx.core.action.lock(); }

std::optional<std::chrono::steady_clock::duration> CompanionOutreachFacts::since_resumed() const {
    const auto* resumed = m_ctx.resumed.get();
    if (!resumed || !resumed->relaunch) return std::nullopt;
    return std::chrono::steady_clock::now() - resumed->resumed_at;
}

Result<OnDesktop> CompanionOutreachFacts::on_desktop() const {
    auto state = m_ctx.core.state.lock();
    if (!state) return fail(std::string(kCompanionUnreadable));
    return OnDesktop{(*state)->overlayVisible, (*state)->quiet};
}

bool CompanionOutreachFacts::entrance_holding() const { return m_ctx.entrance.holding(); }

bool CompanionOutreachFacts::character_is_speaking() const { return reply_under_way(m_ctx); }

std::optional<std::string> CompanionOutreachFacts::away_reason(std::chrono::seconds idle_limit) const {
    return m_ctx.game.hooks().away_reason(idle_limit);
}

bool CompanionOutreachFacts::begin_turn(const std::string& outreach_id) const {
    return begin_outreach_turn(m_ctx, outreach_id);
}

bool character_idle_for_pose(core::AppCore& core) {
    auto state = core.state.lock();
    if (!state) return true;
    const auto& s = **state;
    return s.phase != core::ReplyPhase::generating && !s.replyRequestId && s.replyPending == 0 && !s.chat.busy &&
           !s.action_id;
}

}  // namespace tulv::game
