#include "app/state_steps.h"

#include "app/app.h"
#include "app/contexts.h"
#include "characters/playback_follow_up.h"
#include "shell/shell.h"
#include "tray/tray_sync.h"

namespace tulv::app {

void StateSteps::pick_idle(core::AppSnapshot& state) {
    characters::pick_idle_for_state(*m_app.contexts().characters, state);
}
void StateSteps::before_publish() { characters::playback_follow_up(*m_app.contexts().characters); }
void StateSteps::emit(std::string event, std::string payload_json) {
    m_app.shell().emit(std::move(event), std::move(payload_json));
}
void StateSteps::after_publish() { tray::post_tray_sync(*m_app.contexts().tray); }

}  // namespace tulv::app
