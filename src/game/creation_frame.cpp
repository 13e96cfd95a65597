#include "game/creation_frame.h"

#include <nlohmann/json.hpp>

#include "game/creation_rows.h"


#include "account/profile_answers.h"
#include "base/ids.h"
#include "core/core.h"
#include "game/context.h"
#include "net/service_call.h"

namespace tulv::game::creation {
namespace {


constexpr std::string_view kRoot = "/api/creations/";

// The one request of a command: no idempotency key, the service's value or
// failure text as it came.
Task<Result<json>> ask(const Call& call, net::Method method, std::string path, std::optional<json> body) {
    auto& ctx = call.context<Context>();
    co_return co_await net::service_call::await_service_request(method, ctx.core.service(), std::move(path),
                                                                std::nullopt, std::move(body));
}

std::string creation_path(std::string_view creation, std::string_view rest) {
    return std::string(kRoot) + std::string(creation) + std::string(rest);
}

// The request id of a body the window assembled: its `requestId` text, or
// empty text (which no check passes).
std::string body_request_id(const json& body) {
    if (!body.is_object()) return {};
    const auto found = body.find("requestId");
    return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

Task<Result<json>> creation_step(Call call, std::string creation, std::string step, std::string request_id,
                                 std::optional<std::string> mode) {
    if (step != "hub" && step != "idle") co_return fail(std::string(kBadStep));
    CO_TRY(account::profile_saves::check_character_id(creation));
    CO_TRY(check_labelled_id(request_id, kRequestLabel));
    co_return co_await ask(call, net::Method::post, creation_path(creation, "/steps/" + step),
                           step_body(std::move(request_id), mode));
}

Task<Result<json>> creation_idle_offer(Call call) {
    co_return co_await ask(call, net::Method::get, "/api/creations/idle", std::nullopt);
}

Task<Result<json>> creation_judge(Call call, std::string creation, bool accept) {
    CO_TRY(account::profile_saves::check_character_id(creation));
    json body{{"accept", accept}};
    co_return co_await ask(call, net::Method::post, creation_path(creation, "/hub/judgement"), std::move(body));
}

Task<Result<json>> creation_update(Call call, std::string creation, json update) {
    CO_TRY(account::profile_saves::check_character_id(creation));
    co_return co_await ask(call, net::Method::post, creation_path(creation, "/character"), std::move(update));
}

Task<Result<json>> creation_finish(Call call, std::string creation) {
    CO_TRY(account::profile_saves::check_character_id(creation));
    co_return co_await ask(call, net::Method::post, creation_path(creation, "/finish"), std::nullopt);
}

Task<Result<json>> creation_listing(Call call, std::string creation, bool listed) {
    CO_TRY(account::profile_saves::check_character_id(creation));
    json body{{"listed", listed}};
    co_return co_await ask(call, net::Method::post, creation_path(creation, "/listing"), std::move(body));
}

Task<Result<json>> creation_sheet(Call call, std::string creation, std::string request_id,
                                  std::optional<std::string> appearance, std::optional<std::string> style,
                                  std::optional<std::string> framing) {
    CO_TRY(check_labelled_id(request_id, kRequestLabel));
    json body{{"requestId", std::move(request_id)}};
    if (appearance) body["appearance"] = std::move(*appearance);
    if (style) body["style"] = std::move(*style);
    if (framing) body["framing"] = std::move(*framing);
    CO_TRY(account::profile_saves::check_character_id(creation));
    co_return co_await ask(call, net::Method::post, creation_path(creation, "/looks"), std::move(body));
}

Task<Result<json>> creation_apply_sheet(Call call, std::string creation, std::string sheet) {
    CO_TRY(account::profile_saves::check_character_id(creation));
    CO_TRY(check_labelled_id(sheet, kSheetLabel));
    co_return co_await ask(call, net::Method::post, creation_path(creation, "/looks/" + sheet + "/apply"),
                           std::nullopt);
}

Task<Result<json>> creation_action_options(Call call) {
    co_return co_await ask(call, net::Method::get, "/api/creations/actions/models", std::nullopt);
}

Task<Result<json>> creation_actions(Call call, std::string creation) {
    CO_TRY(account::profile_saves::check_character_id(creation));
    co_return co_await ask(call, net::Method::get, creation_path(creation, "/actions"), std::nullopt);
}

Task<Result<json>> creation_action_add(Call call, std::string creation, json body) {
    CO_TRY(check_labelled_id(body_request_id(body), kRequestLabel));
    CO_TRY(account::profile_saves::check_character_id(creation));
    co_return co_await ask(call, net::Method::post, creation_path(creation, "/actions"), std::move(body));
}

Task<Result<json>> creation_action_edit(Call call, std::string creation, std::string action, json update) {
    CO_TRY(account::profile_saves::check_character_id(creation));
    CO_TRY(check_labelled_id(action, kActionLabel));
    co_return co_await ask(call, net::Method::post, creation_path(creation, "/actions/" + action), std::move(update));
}

Task<Result<json>> creation_action_remove(Call call, std::string creation, std::string action) {
    CO_TRY(account::profile_saves::check_character_id(creation));
    CO_TRY(check_labelled_id(action, kActionLabel));
    co_return co_await ask(call, net::Method::post, creation_path(creation, "/actions/" + action + "/delete"),
                           std::nullopt);
}

Task<Result<json>> creation_voice(Call call, std::string creation, std::string voice) {
    CO_TRY(account::profile_saves::check_character_id(creation));
    json body{{"voice", std::move(voice)}};
    co_return co_await ask(call, net::Method::post, creation_path(creation, "/voice"), std::move(body));
}

Task<Result<json>> creation_reference_remove(Call call, std::string creation, std::string file) {
    CO_TRY(account::profile_saves::check_character_id(creation));
    CO_TRY(check_labelled_id(file, kReferenceLabel));
    co_return co_await ask(call, net::Method::post, creation_path(creation, "/references/" + file + "/delete"),
                           std::nullopt);
}

Task<Result<json>> creation_read(Call call, std::string creation) {
    CO_TRY(account::profile_saves::check_character_id(creation));
    co_return co_await ask(call, net::Method::get, creation_path(creation, ""), std::nullopt);
}

Task<Result<json>> creation_save(Call call, CreationDraft draft) {
    co_return co_await ask(call, net::Method::post, "/api/creations", save_body(draft, new_request_id()));
}

Task<Result<json>> creation_edit(Call call, std::string creation, json update) {
    CO_TRY(account::profile_saves::check_character_id(creation));
    co_return co_await ask(call, net::Method::post, creation_path(creation, ""), std::move(update));
}

// The service's answer to a removal says nothing the window needs.
Task<Result<json>> creation_delete(Call call, std::string creation) {
    CO_TRY(account::profile_saves::check_character_id(creation));
    auto reply = co_await ask(call, net::Method::post, creation_path(creation, "/delete"), std::nullopt);
    CO_TRY(std::move(reply));
    co_return json(nullptr);
}

Task<Result<json>> creation_idle_remove(Call call, std::string creation, std::string candidate) {
    CO_TRY(account::profile_saves::check_character_id(creation));
    CO_TRY(check_labelled_id(candidate, kIdleLabel));
    co_return co_await ask(call, net::Method::post, creation_path(creation, "/idles/" + candidate + "/delete"),
                           std::nullopt);
}


// clang-format off
constexpr commands::CommandSpec kFrameRows[] = {
    as_task<&creation_step, Arg<"creation", Text>, Arg<"step", Text>, Arg<"requestId", Text>, Arg<"mode", MaybeText>>(
        "creation_step", Gate::signed_in_only, kStudio),
    as_task<&creation_idle_offer>("creation_idle_offer", Gate::signed_in_only, kStudio),
    as_task<&creation_judge, Arg<"creation", Text>, Arg<"accept", bool>>(
        "creation_judge", Gate::signed_in_only, kStudio),
    as_task<&creation_update, Arg<"creation", Text>, Arg<"update", json>>(
        "creation_update", Gate::signed_in_only, kStudio),
    as_task<&creation_finish, Arg<"creation", Text>>("creation_finish", Gate::signed_in_only, kStudio),
    as_task<&creation_listing, Arg<"creation", Text>, Arg<"listed", bool>>(
        "creation_listing", Gate::signed_in_only, kStudio),
    as_task<&creation_sheet, Arg<"creation", Text>, Arg<"requestId", Text>, Arg<"appearance", MaybeText>,
            Arg<"style", MaybeText>, Arg<"framing", MaybeText>>(
        "creation_sheet", Gate::signed_in_only, kStudio),
    as_task<&creation_apply_sheet, Arg<"creation", Text>, Arg<"sheet", Text>>(
        "creation_apply_sheet", Gate::signed_in_only, kStudio),
    as_task<&creation_action_options>("creation_action_options", Gate::signed_in_only, kStudio),
    as_task<&creation_actions, Arg<"creation", Text>>("creation_actions", Gate::signed_in_only, kStudio),
    as_task<&creation_action_add, Arg<"creation", Text>, Arg<"body", json>>(
        "creation_action_add", Gate::signed_in_only, kStudio),
    as_task<&creation_action_edit, Arg<"creation", Text>, Arg<"action", Text>, Arg<"update", json>>(
        "creation_action_edit", Gate::signed_in_only, kStudio),
    as_task<&creation_action_remove, Arg<"creation", Text>, Arg<"action", Text>>(
        "creation_action_remove", Gate::signed_in_only, kStudio),
    as_task<&creation_voice, Arg<"creation", Text>, Arg<"voice", Text>>(
        "creation_voice", Gate::signed_in_only, kStudio),
    as_task<&creation_reference_remove, Arg<"creation", Text>, Arg<"file", Text>>(
        "creation_reference_remove", Gate::signed_in_only, kStudio),
    as_task<&creation_read, Arg<"creation", Text>>("creation", Gate::signed_in_only, kStudio),
    as_task<&creation_save, Arg<"draft", CreationDraft>>("creation_save", Gate::signed_in_only, kStudio),
    as_task<&creation_edit, Arg<"creation", Text>, Arg<"update", json>>(
        "creation_edit", Gate::signed_in_only, kStudio),
    as_task<&creation_delete, Arg<"creation", Text>>("creation_delete", Gate::signed_in_only, kStudio),
    as_task<&creation_idle_remove, Arg<"creation", Text>, Arg<"candidate", Text>>(
        "creation_idle_remove", Gate::signed_in_only, kStudio),
};
// clang-format on

}  // namespace

Result<std::string> check_labelled_id(std::string_view value, std::string_view label) {
    if (!is_uuid_v7_hex(value)) return fail(std::string(label) + " ID 无效。");
    return std::string(value);
}

Result<CreationDraft> read_argument(const commands::Payload& p, std::string_view command, std::string_view key,
                                    std::type_identity<CreationDraft>) {
    const json value = TRY(commands::read_argument(p, command, key, std::type_identity<json>{}));
    auto refuse = [&](std::string reason) { return fail(commands::invalid_args(key, command, reason)); };
    if (!value.is_object()) return refuse("expected a CreationDraft object");
    auto text = [&](std::string_view field, bool required) -> Result<std::string> {
        const auto found = value.find(field);
        if (found == value.end()) {
            if (required) return refuse("missing field `" + std::string(field) + "`");
            return std::string();
        }
        if (!found->is_string()) return refuse("field `" + std::string(field) + "` is not a string");
        return found->get<std::string>();
    };
    auto number = [&](std::string_view field) -> Result<std::uint32_t> {
        const auto found = value.find(field);
        if (found == value.end()) return refuse("missing field `" + std::string(field) + "`");
        if (!found->is_number_unsigned() || found->get<std::uint64_t>() > 0xFFFF'FFFFull)
            return refuse("field `" + std::string(field) + "` is not an unsigned 32-bit integer");
        return static_cast<std::uint32_t>(found->get<std::uint64_t>());
    };
    CreationDraft draft;
    draft.name = TRY(text("name", false));
    draft.gender = TRY(text("gender", true));
    draft.style = TRY(text("style", false));
    draft.framing = TRY(text("framing", false));
    draft.age = TRY(number("age"));
    draft.rating = TRY(number("rating"));
    draft.description = TRY(text("description", false));
    draft.appearance = TRY(text("appearance", false));
    draft.personality = TRY(text("personality", false));
    draft.locale = TRY(text("locale", true));
    return draft;
}

json save_body(const CreationDraft& draft, std::string request_id) {
    json body{
        {"requestId", std::move(request_id)}, {"gender", draft.gender},       {"age", draft.age},
        {"rating", draft.rating},             {"description", draft.description}, {"appearance", draft.appearance},
        {"personality", draft.personality},   {"locale", draft.locale},
    };
    if (!draft.name.empty()) body["name"] = draft.name;
    if (!draft.style.empty()) body["style"] = draft.style;
    if (!draft.framing.empty()) body["framing"] = draft.framing;
    return body;
}

json step_body(std::string request_id, const std::optional<std::string>& mode) {
    json body{{"requestId", std::move(request_id)}};
    if (mode && !mode->empty()) body["mode"] = *mode;
    return body;
}

std::span<const commands::CommandSpec> frame_rows() { return kFrameRows; }

}  // namespace tulv::game::creation
