#include "characters/actions.h"

#include <nlohmann/json.hpp>

#include "characters/context.h"
#include "core/core.h"
#include "characters/playback_state.h"
#include "core/state.h"
#include "base/json.h"
#include "characters/reactions.h"
#include "shell/pages.h"

namespace tulv::characters::actions {
namespace {

void log_player(characters::Context& ctx, log::LogLevel level, std::string_view event, std::string_view trigger,
                nlohmann::json data) {
    log::log_event(ctx.core.logger, log::LogModule::player, level, event, std::string(trigger), std::move(data));
}

void announce_reaction(characters::Context& ctx, std::string_view trigger, const nlohmann::json& detail, bool clip) {
    try {
        const nlohmann::json payload{{"trigger", trigger}, {"detail", detail}, {"clip", clip}};
        ctx.shell.pages.emit(std::string(kReactionPlayedEvent), payload.dump());
    } catch (const std::exception& e) {
        log_player(ctx, log::LogLevel::warn, "reaction_effect_emit_failed", trigger, nlohmann::json{{"error", e.what()}});
    }
}

// Free to start a reaction: nothing pending and nothing said or prepared.
bool may_react(characters::Context& ctx) {
    auto state = ctx.core.state.lock();
    return state && !(*state)->action_id && reactions::can_act(**state);
}

}  // namespace

void play_reaction(characters::Context& ctx, std::string_view trigger, const nlohmann::json& detail) {
    std::optional<std::string> character;
    {
        auto state = ctx.core.state.lock();
        if (!state) return;
        character = (*state)->characterId;
    }
    if (!character) return;
    auto& sync = ctx.playback;
    const auto plan = reactions::due_reaction(sync, *character, trigger, sync.sources.draw, sync.sources.clock.now());
    if (!plan || !may_react(ctx)) return;
    if (plan->clip && !start_action(ctx, *plan->clip)) return;
    reactions::record_reaction(sync, trigger, sync.sources.clock.now());
    log_player(ctx, log::LogLevel::info, "reaction_played", trigger,
               nlohmann::json{{"clip", plan->clip.has_value()}, {"effect", plan->effect}});
    if (plan->effect) announce_reaction(ctx, trigger, detail, plan->clip.has_value());
}

Result<> start_action(characters::Context& ctx, const std::string& media_id) {
    bool acted = false;
    auto settled = core::change_state(ctx.core, [&](core::AppSnapshot& state) {
        acted = reactions::can_act(state);
        if (acted) state.action_id = media_id;
    });
    if (!settled) return fail(settled.error());
    if (!acted) return fail(std::string(reactions::kCannotAct));
    return {};
}

}  // namespace tulv::characters::actions
