#include "onboarding/commands.h"

#include <nlohmann/json.hpp>

#include "commands/spec.h"
#include "onboarding/diary.h"
#include "onboarding/diary_image.h"
#include "onboarding/intro.h"
#include "onboarding/memories.h"
#include "onboarding/onboarding.h"
#include "onboarding/profile.h"
#include "onboarding/voice_sample.h"
#include "onboarding/persona_card.h"

namespace tulv::onboarding {
namespace {

using namespace commands;
namespace w = window_guards;

constexpr WindowRule kOnboardingOnly = windows(w::kOnboardingOnly, w::kOnboardingWindowOnly);
constexpr WindowRule kGameOnly = windows(w::kGameOnly);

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
    in_place<&profile::account_names>("account_names", Gate::signed_in_only, kGameOnly),
    as_task<&profile::save_names, Arg<"nickname", std::string>, Arg<"familyName", std::string>>(
        "save_names", Gate::signed_in_only, kGameOnly),
    as_task<&profile::content_level>("content_level", Gate::signed_in_only, kGameOnly),
    as_task<&profile::set_content_level, Arg<"level", std::uint8_t>>("set_content_level", Gate::signed_in_only, kGameOnly),
    as_task<&profile::character_room, Arg<"character", std::string>>("character_room", Gate::signed_in_only, kGameOnly),
    as_task<&profile::rename_character, Arg<"character", std::string>, Arg<"name", std::string>>(
        "rename_character", Gate::signed_in_only, kGameOnly),
    as_task<&voice_sample::voices, Arg<"character", std::string>>("voices", Gate::signed_in_only, kGameOnly),
    as_task<&voice_sample::voice_sample, Arg<"character", std::string>, Arg<"voice", std::optional<std::string>>>(
        "voice_sample", Gate::signed_in_only, kGameOnly),
    as_task<&persona, Arg<"character", std::string>>(
        "persona", Gate::signed_in_only, windows(w::kGameOnly)),
    as_task<&import_persona_card, Arg<"character", std::string>>(
        "import_persona_card", Gate::signed_in_only, windows(w::kGameOnly)),
    as_task<&diary::calendar, Arg<"character", std::string>, Arg<"month", std::string>>(
        "calendar", Gate::signed_in_only, kGameOnly),
    as_task<&diary::calendar_days, Arg<"character", std::string>, Arg<"from", std::string>, Arg<"to", std::string>>(
        "calendar_days", Gate::signed_in_only, kGameOnly),
    as_task<&diary::delete_day_entry, Arg<"character", std::string>, Arg<"day", std::string>,
            Arg<"entry", std::string>, Arg<"forget", bool>>(
        "delete_day_entry", Gate::signed_in_only, kGameOnly),
    as_task<&diary::erase_day, Arg<"character", std::string>, Arg<"day", std::string>>(
        "erase_day", Gate::signed_in_only, kGameOnly),
    as_task<&diary_image::save_diary_image, Arg<"name", std::string>, Arg<"png", std::string>>(
        "save_diary_image", Gate::signed_in_only, kGameOnly),
    as_task<&memories::list_memories, Arg<"character", std::string>>("memories", Gate::signed_in_only, kGameOnly),
    as_task<&memories::remember, Arg<"character", std::string>, Arg<"subject", std::string>,
            Arg<"text", std::string>>("remember", Gate::signed_in_only, kGameOnly),
    as_task<&memories::revise_memory, Arg<"character", std::string>, Arg<"memory", std::string>,
            Arg<"text", std::string>>("revise_memory", Gate::signed_in_only, kGameOnly),
    as_task<&memories::forget_memory, Arg<"character", std::string>, Arg<"memory", std::string>>(
        "forget_memory", Gate::signed_in_only, kGameOnly),
};
// clang-format on

}  // namespace

std::span<const commands::CommandSpec> command_rows() { return kRows; }

}  // namespace tulv::onboarding
