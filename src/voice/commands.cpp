#include "voice/commands.h"

// GCC 12 at -O2 takes the JSON answer of a task whose handler never fails
// for maybe uninitialised where the task machinery moves it into the reply
// (commands/spec.h); it is always set. Only this file's rows hit it, and it
// is reported inside the headers below, so it is switched off before them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <nlohmann/json.hpp>

#include "voice/context.h"
#include "voice/permission_record.h"
#include "voice/voice_runtime.h"
#include "commands/spec.h"
#include "voice/permissions.h"
#include "voice/voice_input.h"

namespace tulv::voice {

// The permission row a command names, by its name.
Result<PermissionKind> read_argument(const commands::Payload& p, std::string_view command, std::string_view key,
                                     std::type_identity<PermissionKind>) {
    static constexpr std::array<PermissionKind, 4> kKinds = {PermissionKind::downloads, PermissionKind::screen,
                                                             PermissionKind::microphone, PermissionKind::notifications};
    return commands::read_named(p, command, key, kKinds, &permission_kind_name);
}
constexpr std::string_view argument_type_label(std::type_identity<PermissionKind>) { return "string (PermissionKind)"; }

namespace {

using namespace commands;
namespace w = commands::window_guards;
using nlohmann::json;

Task<Result<json>> permission_status(Call call) {
    const auto states = co_await current_permission_states(call.context<Context>());
    Result<json> answer(prewritten_json(write_permission_items(states)));
    co_return answer;
}

// The player's own request from a card or a permission row.
Task<Result<json>> permission_request(Call call, PermissionKind kind) {
    const PermissionState state = co_await request_permission(call.context<Context>(), kind, Asker::player);
    Result<json> answer(json(permission_state_name(state)));
    co_return answer;
}

Task<Result<>> permission_fix(Call call, PermissionKind kind) {
    const PermissionState state = co_await permission_state(call.context<Context>(), kind);
    if (state == PermissionState::denied) co_return fail(std::string(kUnsupportedPermission));
    if (state != PermissionState::granted) (void)co_await request_permission(call.context<Context>(), kind, Asker::player);
    co_return Result<>{};
}

Result<> permission_open_settings(const Call&, PermissionKind) { return fail(std::string(kUnsupportedPermission)); }

Result<json> permission_cards(const Call& call) {
    std::vector<Card> cards;
    for (auto& [kind, text] : call.context<Context>().permissions.cards()) cards.push_back({kind, std::move(text)});
    return prewritten_json(write_permission_cards(cards));
}

Result<> permission_dismiss(const Call& call, PermissionKind kind) {
    (void)call.context<Context>().permissions.remove_card(kind);
    return {};
}

// clang-format off
constexpr WindowRule kVoiceWindow = windows(w::kChatOnly, kVoiceWindowRefused);

constexpr CommandSpec kRows[] = {
    as_task<&voice_input_config, Arg<"requestId", std::string>>("voice_input_config", Gate::signed_in_only, kVoiceWindow),
    as_task<&voice_microphone_permission, Arg<"requestId", std::string>, Arg<"grant", bool>>(
        "voice_microphone_permission", Gate::signed_in_only, kVoiceWindow),
    as_task<&start_voice_detection, Arg<"requestId", std::string>>(
        "start_voice_detection", Gate::signed_in_only, kVoiceWindow),
    as_task<&voice_activity, Arg<"requestId", std::string>, Arg<"samples", std::vector<float>>>(
        "voice_activity", Gate::signed_in_only, kVoiceWindow),
    as_task<&transcribe_voice, Arg<"requestId", std::string>, Arg<"audioBase64", std::string>>(
        "transcribe_voice", Gate::signed_in_only, kVoiceWindow),
    in_place<&cancel_voice, Arg<"requestId", std::string>>("cancel_voice", Gate::signed_in_only, kVoiceWindow),
    as_task<&permission_status>("permission_status", Gate::signed_in_only, windows(w::kPetGame)),
    // The cards' commands take the chat too: while the chat is open it shows
    // her cards above its input, where the pet's dock lies under the chat.
    as_task<&permission_request, Arg<"kind", PermissionKind>>(
        "permission_request", Gate::signed_in_only, windows(w::kPetGameChat)),
    as_task<&permission_fix, Arg<"kind", PermissionKind>>(
        "permission_fix", Gate::signed_in_only, windows(w::kPetGame)),
    in_place<&permission_open_settings, Arg<"kind", PermissionKind>>(
        "permission_open_settings", Gate::signed_in_only, windows(w::kPetGameChat)),
    in_place<&permission_cards>("permission_cards", Gate::signed_in_only, windows(w::kPetChat)),
    in_place<&permission_dismiss, Arg<"kind", PermissionKind>>(
        "permission_dismiss", Gate::signed_in_only, windows(w::kPetChat)),
};
// clang-format on

}  // namespace

std::span<const commands::CommandSpec> command_rows() { return kRows; }

}  // namespace tulv::voice
