#include "onboarding/commands.h"

#include <nlohmann/json.hpp>

#include "commands/spec.h"
#include "onboarding/intro.h"
#include "onboarding/onboarding.h"
#include "onboarding/persona_card.h"

namespace tulv::onboarding {
namespace {

using namespace commands;
namespace w = window_guards;

constexpr WindowRule kOnboardingOnly = windows(w::kOnboardingOnly, w::kOnboardingWindowOnly);

// clang-format off
constexpr CommandSpec kRows[] = {
    in_place<&onboarding_view>("onboarding_view", Gate::signed_in_only, kOnboardingOnly),
    in_place<&questionnaire>("questionnaire", Gate::signed_in_only, windows(w::kOnboardingGame)),
    in_place<&onboarding_fit_window, Arg<"width", std::uint32_t>, Arg<"height", std::uint32_t>,
             Arg<"rects", CloudRects>>(
        "onboarding_fit_window", Gate::signed_in_only, kOnboardingOnly),
    as_task<&onboarding_save_basics, Arg<"basics", account::Basics>, Arg<"familyName", std::string>,
            Arg<"wants", std::optional<Wants>>>(
        "onboarding_save_basics", Gate::signed_in_only, kOnboardingOnly),
    as_task<&onboarding_name_character, Arg<"characterId", std::string>, Arg<"name", std::string>>(
        "onboarding_name_character", Gate::signed_in_only, kOnboardingOnly),
    as_task<&intro::onboarding_intro, Arg<"characterId", std::string>>(
        "onboarding_intro", Gate::signed_in_only, kOnboardingOnly),
    as_task<&onboarding_finish, Arg<"bond", std::optional<BondArg>>>(
        "onboarding_finish", Gate::signed_in_only, kOnboardingOnly),
    as_task<&survey>("survey", Gate::signed_in_only, windows(w::kOnboardingGame)),
    as_task<&save_questionnaire, Arg<"answers", Answers>>(
        "save_questionnaire", Gate::signed_in_only, windows(w::kOnboardingOnly)),
    as_task<&save_persona, Arg<"character", std::string>, Arg<"persona", PersonaArg>>(
        "save_persona", Gate::signed_in_only, windows(w::kOnboardingGame)),
    as_task<&persona, Arg<"character", std::string>>(
        "persona", Gate::signed_in_only, windows(w::kGameOnly)),
    as_task<&import_persona_card, Arg<"character", std::string>>(
        "import_persona_card", Gate::signed_in_only, windows(w::kGameOnly)),
};
// clang-format on

}  // namespace

std::span<const commands::CommandSpec> command_rows() { return kRows; }

}  // namespace tulv::onboarding
