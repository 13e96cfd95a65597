// The development service's first-run endpoints: the survey
// (`GET /api/survey`), the questionnaire save (`POST /api/account/questionnaire`),
// the profile save (`POST /api/account/profile`, echoing what it stored), and
// for each catalogue character the name save (`POST /api/characters/{id}/name`,
// echoing `{name}`), the voiced introduction (`POST /api/characters/{id}/intro`)
// and the persona save (`POST /api/characters/{id}/persona`). The intro's clips
// are tones the build makes with ffmpeg, served from `GET /dev/intro/…` with a
// query that changes on every call, as signed addresses do. What was saved is
// kept by player in the service's store (`DevService::players`, so a service
// started again on the same folder still holds it); `GET
// /api/characters/{id}/persona` answers the persona saved last (null before
// any), and `/api/account` and the character lists answer the rest.
// A profile or answers of the wrong shape are refused with 422.
// Refusals (401, 403, 422, a mismatching echo) are scripted per test with
// `DevService::script`. Any thread.
#pragma once

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "dev_service.h"

namespace tulv::testing {

class DevOnboarding {
public:
    // The next `calls` intro requests answer `ready` false.
    void hold_intro(int calls);
    int intro_calls() const;
    // What the service holds for an account (`nullopt`: the player who
    // saved last in this service's lifetime); null before the first save.
    nlohmann::json questionnaire(std::optional<std::string_view> account = std::nullopt) const;
    nlohmann::json profile(std::optional<std::string_view> account = std::nullopt) const;
    std::optional<std::string> name(std::string_view character,
                                    std::optional<std::string_view> account = std::nullopt) const;
    std::optional<nlohmann::json> persona(std::string_view character,
                                          std::optional<std::string_view> account = std::nullopt) const;

    struct State;
    explicit DevOnboarding(std::shared_ptr<State> state) : m_state(std::move(state)) {}

private:
    std::shared_ptr<State> m_state;
};

DevOnboarding add_onboarding_endpoints(DevService& service);

}  // namespace tulv::testing
