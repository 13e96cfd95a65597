#include "onboarding/onboarding.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "account/verified_account.h"
#include "shell/main_call.h"
#include "core/core.h"
#include "core/onboarding_check.h"
#include "base/ids.h"
#include "base/record.h"
#include "base/record_json.h"
#include "base/utf8.h"
#include "characters/entrance.h"
#include "characters/queries.h"
#include "commands/reply.h"
#include "net/service_call.h"
#include "onboarding/context.h"
#include "pet/visibility.h"
#include "shell/windows.h"
#include "shell/window_geometry.h"
#include "shell/window_input.h"

namespace tulv::onboarding {
namespace {

using nlohmann::json;

json gender_json(const std::optional<account::Gender>& gender) {
    if (!gender) return nullptr;
    switch (*gender) {
        case account::Gender::female: return "female";
        case account::Gender::male: return "male";
        case account::Gender::other: return "other";
    }
    return nullptr;
}

// The answers in the form the service and the page read them.
json answers_json(const std::map<std::string, std::vector<std::string>>& answers) {
    json out = json::object();
    for (const auto& [question, list] : answers) out[question] = list;
    return out;
}

Result<> swap_answers(account::VerifiedAccount& verified, std::map<std::string, std::vector<std::string>> answers) {
    auto slot = verified.slot.lock();
    if (!slot) return fail(std::string(account::kProfileStateBroken));
    if (!**slot) return fail(std::string(account::kNoVerifiedProfile));
    (**slot)->questionnaire = std::move(answers);
    return {};
}

Task<Result<json>> service_request(net::ServiceHandle service, net::Method method, std::string path,
                                   std::optional<json> body) {
    auto answer = co_await net::service_call::await_service_request(method, std::move(service), std::move(path),
                                                                    std::nullopt, std::move(body));
    co_return answer;
}

}  // namespace

namespace {

// What the onboarding page reads first, in this layout.
struct BasicsView {
    std::string nickname;
    std::string birthDate;
    std::string gender;
    std::optional<std::string> partnerGender;
};
BOOST_DESCRIBE_STRUCT(BasicsView, (), (nickname, birthDate, gender, partnerGender))

struct OnboardingView {
    std::optional<BasicsView> basics;
    std::string displayName;
    std::optional<std::string> familyName;
    std::optional<std::string> selected;
};
BOOST_DESCRIBE_STRUCT(OnboardingView, (), (basics, displayName, familyName, selected))

std::optional<std::string> gender_text(const std::optional<account::Gender>& gender) {
    const json written = gender_json(gender);
    if (!written.is_string()) return std::nullopt;
    return written.get<std::string>();
}

}  // namespace

json onboarding_view_of(const account::Account& account) {
    OnboardingView view{std::nullopt, account.display_name, account.family_name, account.current_character_id};
    if (const auto held = account::account_basics(account))
        view.basics = BasicsView{held->nickname, held->birth_date, gender_text(held->gender).value_or(""),
                                 gender_text(held->partner_gender)};
    return commands::prewritten_json(record::write_json(view));
}

Result<json> onboarding_view(const commands::Call& call) {
    return onboarding_view_of(TRY(account::verified_profile(call.context<Context>().core.account)));
}

Result<json> questionnaire(const commands::Call& call) {
    return answers_json(TRY(account::verified_profile(call.context<Context>().core.account)).questionnaire);
}

Result<> onboarding_fit_window(const commands::Call& call, std::uint32_t width, std::uint32_t height,
                               CloudRects rects) {
    TRY(check_cloud(width, height, rects));
    auto& ctx = call.context<Context>();
    const auto inner = TRY(ctx.shell.geometry.inner_size(call.label));
    return ctx.shell.input.set_physical_shape(call.label, scale_cloud(width, height, rects, inner));
}

Task<Result<>> onboarding_save_basics(commands::Call call, account::Basics basics, std::string family_name,
                                      std::optional<Wants> wants) {
    std::optional<std::vector<account::profile_saves::Want>> list;
    if (wants) list = std::move(wants->list);
    std::string trimmed(utf8::trim_white_space(family_name));
    auto saved = co_await account::profile_saves::save_profile_basics(call.context<Context>().core.service(), basics,
                                                                      std::move(trimmed), std::move(list));
    const auto family = CO_TRY(saved);
    co_return account::profile_saves::store_profile_basics(call.context<Context>().core.account, basics, family);
}

Task<Result<>> onboarding_name_character(commands::Call call, std::string character_id, std::string name) {
    auto& ctx = call.context<Context>();
    auto saved = co_await account::profile_saves::save_character_name(ctx.core.service(), std::move(character_id),
                                                                      std::move(name));
    CO_TRY(saved);
    // The name shows in the catalogue the pages read; a failed refresh is
    // the answer although the service already holds the name.
    co_return co_await characters::queries::refresh_for_player(ctx.characters);
}

Task<Result<>> onboarding_finish(commands::Call call, std::optional<BondArg> bond) {
    auto& ctx = call.context<Context>();
    const bool needed = CO_TRY(core::needs_onboarding(ctx.core));
    if (needed) co_return fail(std::string(kNotReady));
    co_await characters::entrance::hold_entrance(&ctx.characters);
    auto shown = co_await pet::visibility::set_overlay_visible_later(ctx.pet, true);
    if (!shown) {
        characters::entrance::post_end_entrance(ctx.characters);
        co_return shown;
    }
    std::function<Result<>()> close = [&ctx, label = call.label] { return ctx.shell.windows.close(label); };
    auto closed = co_await shell::call_on_main(ctx.shell.loop, std::move(close));
    if (!closed) {
        characters::entrance::post_end_entrance(ctx.characters);
        co_return fail(std::string(kCloseFailed));
    }
    std::optional<std::string> opening;
    if (bond) opening = std::string(account::profile_saves::bond_text(bond->bond));
    ctx.spawn(characters::entrance::run_entrance(&ctx.characters, characters::entrance::EntranceSource::onboarding,
                                                 std::move(opening)),
              "entrance");
    co_return Result<>{};
}

Task<Result<json>> survey(commands::Call call) {
    auto& ctx = call.context<Context>();
    co_return co_await service_request(ctx.core.service(), net::Method::get, "/api/survey", std::nullopt);
}

Task<Result<>> save_questionnaire(commands::Call call, Answers answers) {
    auto& ctx = call.context<Context>();
    json body{{"answers", answers_json(answers.by_question)}};
    auto sent = co_await service_request(ctx.core.service(), net::Method::post, "/api/account/questionnaire", std::move(body));
    CO_TRY(sent);
    co_return swap_answers(ctx.core.account, std::move(answers.by_question));
}

Task<Result<>> save_persona(commands::Call call, std::string character, PersonaArg persona) {
    CO_TRY(account::profile_saves::check_character_id(character));
    auto sent = co_await service_request(call.context<Context>().core.service(), net::Method::post,
                                         "/api/characters/" + character + "/persona", *persona.value);
    CO_TRY(sent);
    co_return Result<>{};
}

}  // namespace tulv::onboarding
