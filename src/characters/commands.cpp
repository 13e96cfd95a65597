#include "characters/commands.h"

#include <nlohmann/json.hpp>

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
    as_task<&queries::character, Arg<"character", std::string>>(
        "character", Gate::signed_in_only, any_window()),
    as_task<&queries::owned_characters>(
        "owned_characters", Gate::signed_in_only, windows(w::kGameOnly)),
    as_task<&queries::character_idle, Arg<"id", std::string>, Arg<"url", std::string>>(
        "character_idle", Gate::sign_in_list, windows(w::kOnboardingGameLogin)),

    // The pet's playback.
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
};
// clang-format on

}  // namespace

std::span<const commands::CommandSpec> command_rows() { return kRows; }

}  // namespace tulv::characters
