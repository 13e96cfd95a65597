#include "characters/select.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "account/verified_account.h"
#include "characters/context.h"
#include "core/core.h"
#include "net/service_context.h"
#include "base/record_json.h"
#include "base/utf8.h"
#include "characters/catalog.h"
#include "characters/queries.h"
#include "characters/show.h"
#include "log/logger.h"
#include "net/access.h"
#include "net/gateway.h"

namespace tulv::characters::select {
namespace {

using nlohmann::json;

constexpr std::string_view kCommand = "select_character";
constexpr std::string_view kBondReason = "\"friend\" or \"romance\"";

// The service's answer to a saved choice: the character it now holds (a
// repeated key keeps its later value, as the service writes).
struct SavedCharacter {
    std::string character_id;
};
BOOST_DESCRIBE_STRUCT(SavedCharacter, (), (character_id))
constexpr record::Rules json_rules(const SavedCharacter*) { return {.naming = record::Naming::camel_case}; }

bool is_bond(std::string_view bond) { return bond == "friend" || bond == "romance"; }

std::optional<std::string> trimmed(std::optional<std::string> text) {
    if (!text) return std::nullopt;
    return std::string(utf8::trim_white_space(*text));
}

// The bond handed to the entrance: "friend", "romance", or none (absent or null).
Result<std::optional<std::string>> entrance_bond(const json& entrance) {
    const auto found = entrance.find("bond");
    if (found == entrance.end() || found->is_null()) return std::optional<std::string>();
    if (!found->is_string() || !is_bond(found->get<std::string>()))
        return fail(commands::invalid_args("entrance", kCommand, kBondReason));
    return std::optional<std::string>(found->get<std::string>());
}

std::string transport_text(const net::TransportFailure& failure) {
    if (is_timeout(failure)) return std::string(kSaveTimedOut);
    if (is_connect(failure)) return std::string(kSaveUnreachable);
    return std::string(kSaveUnconfirmed);
}

Task<Result<>> save_choice(net::ServiceHandle service, const Choice& choice) {
    if (!service) co_return fail(std::string(net::gateway::kNoService));
    auto reach = net::access::service_access(*service);
    if (!reach) co_return fail(reach.error());
    auto request = net::gateway::service_post(service->service_http, reach->base_url + std::string(kSavePath));
    net::gateway::set_bearer(request, std::move(reach->token));
    net::set_header(request.headers, "Content-Type", "application/json");
    request.body = save_body(choice);
    request.timeout = std::chrono::seconds(10);
    auto reply = co_await net::gateway::gateway_send(service, std::move(request));
    if (!reply) co_return fail(transport_text(reply.error()));
    const unsigned status = reply->status();
    auto body = co_await net::gateway::read_limited_body(*reply, kSavedLimit);
    if (!body) co_return fail(body.error());
    co_return read_save_answer(status, *body, choice.character_id);
}

Result<> remember_choice(characters::Context& ctx, const std::string& character_id) {
    auto slot = ctx.core.account.slot.lock();
    if (!slot) return fail(std::string(account::kProfileStateBroken));
    if (!**slot) return fail(std::string(account::kNoVerifiedProfile));
    (**slot)->current_character_id = character_id;
    return {};
}

// Everything after the hold: save, remember, refresh, look up, count, show.
Task<Result<>> choose(characters::Context& ctx, Choice choice) {
    auto saved = co_await save_choice(ctx.core.service(), choice);
    if (!saved) co_return saved;
    auto remembered = remember_choice(ctx, choice.character_id);
    if (!remembered) co_return remembered;
    auto refreshed = co_await queries::refresh_for_player(ctx);
    if (!refreshed) co_return refreshed;
    auto find = [data_dir = ctx.core.data_dir, id = choice.character_id] {
        return catalog::find_catalog_entry(data_dir, id);
    };
    auto found = co_await blocking(ctx.runtime.blocking_executor(), std::move(find));
    if (!found) co_return fail(found.error());
    ctx.analytics.analytics_event("character_chosen", json{{"character", choice.character_id}});
    co_return co_await show::show_character(ctx, choice.character_id);
}

}  // namespace

// The keys go out in the order the service documents.
BOOST_DESCRIBE_STRUCT(Choice, (), (character_id, name, bond, nickname))

constexpr record::Rules json_rules(const Choice*) {
    return {.naming = record::Naming::camel_case,
            .fields = {{{.member = "name", .write = record::Write::unless_empty},
                        {.member = "bond", .write = record::Write::unless_empty},
                        {.member = "nickname", .write = record::Write::unless_empty}}}};
}

std::string save_body(const Choice& choice) { return record::write_json(choice); }

Result<> read_save_answer(unsigned status, std::string_view body, std::string_view character_id) {
    if (status == 401 || status == 403) return fail(std::string(kSignInExpired));
    if (status == 404) return fail(std::string(kCharacterGone));
    if (status < 200 || status > 299)
        return fail("账号服务未能保存当前人物（HTTP " + std::to_string(status) + "）。");
    const auto saved = record::read_json<SavedCharacter>(body, record::RepeatedKeys::later_wins);
    if (!saved) {
        log::log_unreadable_json("character_saved", saved.error());
        return fail(std::string(kSavedInvalid));
    }
    if (saved->character_id != character_id) return fail(std::string(kSavedOther));
    return {};
}

Task<Result<>> select_character(commands::Call call, std::string character_id,
                                std::optional<commands::JsonObject> entrance, std::optional<std::string> name,
                                std::optional<std::string> bond, std::optional<std::string> nickname) {
    auto& ctx = call.context<characters::Context>();
    if (bond && !is_bond(*bond)) co_return fail(commands::invalid_args("bond", kCommand, kBondReason));
    std::optional<std::string> opening;
    if (entrance) {
        auto read = entrance_bond(**entrance);
        if (!read) co_return fail(read.error());
        opening = std::move(*read);
    }
    Choice choice{std::move(character_id), trimmed(std::move(name)), std::move(bond), trimmed(std::move(nickname))};
    if (entrance) {
        auto hold = ctx.entrance_steps.hold_entrance();
        co_await std::move(hold);
    }
    auto chosen = co_await choose(ctx, std::move(choice));
    if (!chosen) {
        // The pet hid its character for the entrance; it gets her back.
        if (entrance) ctx.entrance_steps.end_entrance();
        co_return chosen;
    }
    if (entrance) ctx.entrance_steps.run_entrance(std::move(opening));
    co_return Result<>{};
}

}  // namespace tulv::characters::select
