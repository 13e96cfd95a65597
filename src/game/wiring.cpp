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

OutreachFacts app_outreach_facts(Context& ctx) {
    OutreachFacts facts;
    facts.hold_actions = [&ctx] { return ctx.core.action.lock(); };
    facts.since_resumed = [&ctx]() -> std::optional<std::chrono::steady_clock::duration> {
        const auto* resumed = ctx.resumed.get();
        if (!resumed || !resumed->relaunch) return std::nullopt;
        return std::chrono::steady_clock::now() - resumed->resumed_at;
    };
    facts.on_desktop = [&ctx]() -> Result<OnDesktop> {
        auto state = ctx.core.state.lock();
        if (!state) return fail(std::string(kCompanionUnreadable));
        return OnDesktop{(*state)->overlayVisible, (*state)->quiet};
    };
    facts.entrance_holding = [&ctx] { return ctx.entrance.holding(); };
    facts.character_is_speaking = [&ctx] { return reply_under_way(ctx); };
    facts.away_reason = [&ctx](std::chrono::seconds limit) { return ctx.game.away_reason(limit); };
    facts.begin_turn = [&ctx](const std::string& id) { return begin_outreach_turn(ctx, id); };
    return facts;
}

bool character_idle_for_pose(core::AppCore& core) {
    auto state = core.state.lock();
    if (!state) return true;
    const auto& s = **state;
    return s.phase != core::ReplyPhase::generating && !s.replyRequestId && s.replyPending == 0 && !s.chat.busy &&
           !s.action_id;
}

}  // namespace tulv::game
