#include "app/later_calls.h"

#include <utility>

#include "app/app.h"
#include "app/contexts.h"
#include "app/game_wiring.h"
#include "app/start_job.h"
#include "onboarding/voice_sample.h"

namespace tulv::app {

Task<Result<>> LaterCalls::start_companion_job() { return start_job::companion_start_job(m_app); }

Result<> LaterCalls::mark_character_unavailable(std::string_view character_id) {
    return app::mark_character_unavailable(m_app, character_id);
}

Task<Result<std::string>> LaterCalls::fetch_voice_sample(std::string path, std::string owner,
                                                         std::optional<std::string> voice) {
    return onboarding::voice_sample::fetch_voice_sample(
        onboarding::voice_sample::sample_place(*m_app.contexts().onboarding), std::move(path), std::move(owner),
        std::move(voice));
}

}  // namespace tulv::app
