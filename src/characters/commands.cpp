#include "characters/commands.h"

#include <nlohmann/json.hpp>

#include "characters/community.h"
#include "characters/entrance_commands.h"
#include "characters/playback_commands.h"
#include "characters/queries.h"
#include "characters/select.h"
#include "commands/spec.h"

namespace tulv::characters {
namespace {

using namespace commands;
namespace w = window_guards;

// clang-format off
constexpr CommandSpec kRows[] = {
    as_task<&queries::list_characters>(
        "list_characters", Gate::signed_in_only, any_window()),
    as_task<&queries::character>(
        "character", Gate::signed_in_only, any_window()),
    as_task<&queries::owned_characters>(
        "owned_characters", Gate::signed_in_only, windows(w::kGameOnly)),
    as_task<&queries::character_idle, Arg<"id", std::string>, Arg<"url", std::string>>(
        "character_idle", Gate::sign_in_list, windows(w::kOnboardingGameLogin)),

    // The community square.
    as_task<&community::community_plaza, Arg<"sort", std::string>, Arg<"gender", std::optional<std::string>>,
            Arg<"query", std::string>, Arg<"cursor", std::optional<std::string>>>(
        "community_plaza", Gate::signed_in_only, windows(w::kOnboardingGame)),
    as_task<&community::community_profile, Arg<"character", std::string>>(
        "community_profile", Gate::signed_in_only, windows(w::kOnboardingGame)),

    // The pet's playback.
    as_task<&playback_commands::acquire_reply, Arg<"requestId", std::string>>(
        "acquire_reply", Gate::signed_in_only, any_window()),
    as_task<&playback_commands::pet_actions>(
        "pet_actions", Gate::signed_in_only, windows(w::kPetOnly)),
    in_place<&playback_commands::release_reply, Arg<"requestId", std::string>, Arg<"position", double>>(
        "release_reply", Gate::signed_in_only, any_window()),
    in_place<&playback_commands::ambient_finished, Arg<"ambientId", std::string>>(
        "ambient_finished", Gate::signed_in_only, any_window()),
    in_place<&playback_commands::play_double_click>(
        "play_double_click", Gate::signed_in_only, windows(w::kPetOnly)),
    in_place<&playback_commands::play_action, Arg<"action", std::string>>(
        "play_action", Gate::signed_in_only, windows(w::kPetOnly)),

    // The choice of companion.
    as_task<&select::select_character, Arg<"characterId", std::string>,
            Arg<"entrance", std::optional<JsonObject>>, Arg<"name", std::optional<std::string>>,
            Arg<"bond", std::optional<std::string>>, Arg<"nickname", std::optional<std::string>>>(
        "select_character", Gate::signed_in_only, any_window()),

    // The entrance: its own window's five, the pet's two.
    in_place<&entrance::entrance_stage>("entrance_stage", Gate::signed_in_only, own_window_check()),
    in_place<&entrance::entrance_ready>("entrance_ready", Gate::signed_in_only, own_window_check()),
    in_place<&entrance::entrance_reveal>("entrance_reveal", Gate::signed_in_only, own_window_check()),
    in_place<&entrance::entrance_folded>("entrance_folded", Gate::signed_in_only, own_window_check()),
    in_place<&entrance::entrance_close>("entrance_close", Gate::signed_in_only, own_window_check()),
    in_place<&entrance::entrance_held>(
        "entrance_held", Gate::signed_in_only, windows(w::kPetOnly, entrance::kHeldPetOnly)),
    in_place<&entrance::entrance_claim, Arg<"id", std::string>>(
        "entrance_claim", Gate::signed_in_only, windows(w::kPetOnly, entrance::kClaimPetOnly)),
};
// clang-format on

}  // namespace

std::span<const commands::CommandSpec> command_rows() { return kRows; }

}  // namespace tulv::characters
