#include "characters/playback_commands.h"

#include <nlohmann/json.hpp>

#include "characters/context.h"
#include "core/core.h"
#include "core/state.h"
#include "characters/actions.h"
#include "characters/ambient.h"
#include "characters/manifest_load.h"
#include "characters/playback_state.h"
#include "characters/reactions.h"
#include "settings/locale_store.h"

namespace tulv::characters::playback_commands {

namespace {

using MediaPtr = std::shared_ptr<const playback::CharacterMedia>;

// Every mismatch, a broken state lock included, reads as "not claimable":
// the player then drops the clip instead of showing an error.
bool claimable_now(characters::Context& ctx, std::string_view request_id, std::string_view window) {
    auto state = ctx.core.state.lock();
    return state && playback::reply_claimable(**state, request_id, window);
}

Result<MediaPtr> held_media(playback::Sync& sync) {
    auto held = sync.media.lock();
    if (!held) return fail(std::string(reactions::kMediaBroken));
    return **held;
}

Result<std::optional<std::string>> character_on_screen(characters::Context& ctx) {
    auto state = ctx.core.state.lock();
    if (!state) return fail(std::string(core::kStateReadError));
    return (*state)->characterId;
}

// The held media fetched again for the player's language when they were
// loaded for another one. The fetch holds no lock; its result is dropped
// when another character came on screen meanwhile. False when they are in
// another language and nobody is on the desktop to fetch them for: the
// menu is then empty rather than in a language the player left.
Task<Result<bool>> refresh_media_language(characters::Context& ctx, std::string locale) {
    const MediaPtr held = CO_TRY(held_media(ctx.playback));
    if (!held || held->locale == locale) co_return true;
    const auto character = CO_TRY(character_on_screen(ctx));
    if (!character) co_return false;
    auto loaded = co_await load_manifest(ctx, *character);
    auto media = std::make_shared<const playback::CharacterMedia>(CO_TRY(std::move(loaded)));
    if (CO_TRY(character_on_screen(ctx)) != character) co_return true;
    auto slot = ctx.playback.media.lock();
    if (!slot) co_return fail(std::string(reactions::kMediaBroken));
    **slot = std::move(media);
    co_return true;
}

}  // namespace

Task<Result<nlohmann::json>> acquire_reply(commands::Call call, std::string request_id) {
    auto& ctx = call.context<characters::Context>();
    if (!claimable_now(ctx, request_id, call.label)) co_return nlohmann::json(nullptr);
    auto handover = ctx.playback.reply.lock();
    if (!handover) co_return fail(std::string(playback::kHandoverBroken));
    const double resume = playback::claim_handover(**handover, request_id, call.label);
    log::log_event(ctx.core.logger, log::LogModule::player, log::LogLevel::info, "reply_playback_acquired",
                   request_id, nlohmann::json{{"window", call.label}, {"mediaTime", resume}});
    co_return nlohmann::json(resume);
}

Result<> release_reply(const commands::Call& call, std::string request_id, double position) {
    auto& ctx = call.context<characters::Context>();
    const double checked = TRY(playback::checked_release_position(position));
    auto& sync = ctx.playback;
    auto handover = sync.reply.lock();
    if (!handover) return fail(std::string(playback::kHandoverBroken));
    if (playback::release_handover(**handover, request_id, call.label, checked)) {
        log::log_event(ctx.core.logger, log::LogModule::player, log::LogLevel::info, "reply_playback_released",
                       request_id, nlohmann::json{{"window", call.label}, {"mediaTime", checked}});
        // While `reply` is still locked: the woken taker sees the new position.
        sync.released.signal();
    }
    return {};
}

Result<> ambient_finished(const commands::Call& call, std::string ambient_id) {
    return ambient::ambient_finished(call.context<characters::Context>(), ambient_id);
}

Result<> play_double_click(const commands::Call& call) {
    actions::play_reaction(call.context<characters::Context>(), kDoubleClick, nullptr);
    return {};
}

Result<> play_action(const commands::Call& call, std::string action) {
    auto& ctx = call.context<characters::Context>();
    TRY(reactions::check_menu_action(ctx.playback, action));
    return actions::start_action(ctx, action);
}

Task<Result<nlohmann::json>> pet_actions(commands::Call call) {
    auto& ctx = call.context<characters::Context>();
    auto locale = CO_TRY(settings::locale_store::player_locale(ctx.core.catalogue.state));
    auto refreshed = co_await refresh_media_language(ctx, std::move(locale));
    auto list = nlohmann::json::array();
    if (!CO_TRY(refreshed)) co_return list;
    const MediaPtr media = CO_TRY(held_media(ctx.playback));
    if (media)
        for (const auto& action : media->manifest.actions) list.push_back({{"id", action.id}, {"label", action.label}});
    co_return list;
}

}  // namespace tulv::characters::playback_commands
