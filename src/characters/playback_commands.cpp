#include "characters/playback_commands.h"

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "characters/actions.h"
#include "characters/ambient.h"
#include "characters/playback_state.h"
#include "characters/reactions.h"

namespace tulv::characters::playback_commands {

Result<> release_reply(const commands::Call& call, std::string request_id, double position) {
    const double checked = TRY(playback::checked_release_position(position));
    auto& sync = call.app.playback();
    auto handover = sync.reply.lock();
    if (!handover) return fail(std::string(playback::kHandoverBroken));
    if (playback::release_handover(**handover, request_id, call.label, checked)) {
        log::log_event(call.app.core().logger, log::LogModule::player, log::LogLevel::info, "reply_playback_released",
                       request_id, nlohmann::json{{"window", call.label}, {"mediaTime", checked}});
        // While `reply` is still locked: the woken taker sees the new position.
        sync.released.signal();
    }
    return {};
}

Result<> ambient_finished(const commands::Call& call, std::string ambient_id) {
    return ambient::ambient_finished(call.app, ambient_id);
}

Result<> play_double_click(const commands::Call& call) {
    actions::play_reaction(call.app, kDoubleClick, nullptr);
    return {};
}

Result<> play_action(const commands::Call& call, std::string action) {
    TRY(reactions::check_menu_action(call.app.playback(), action));
    return actions::start_action(call.app, action);
}

}  // namespace tulv::characters::playback_commands
