// The calls of the records into records and steps that are made after them:
// the companion's start after a sign-in (account), the character taken off
// the desktop (onboarding), the voice sample fetch that the onboarding's
// record serves (game). Each interface is declared in the context.h of the
// folder that calls it.
//
// Made with the application, before the records that hold it; each call
// reaches its owner, made later, at the call. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "account/context.h"
#include "base/async.h"
#include "base/result.h"
#include "game/context.h"
#include "onboarding/context.h"

namespace tulv::app {

class App;

class LaterCalls final : public account::CompanionStart,
                         public onboarding::CharacterShelf,
                         public game::VoiceSamples {
public:
    explicit LaterCalls(App& app) : m_app(app) {}

    Task<Result<>> start_companion_job() override;
    Result<> mark_character_unavailable(std::string_view character_id) override;
    Task<Result<std::string>> fetch_voice_sample(std::string path, std::string owner,
                                                 std::optional<std::string> voice) override;

private:
    App& m_app;
};

}  // namespace tulv::app
