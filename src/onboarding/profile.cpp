#include "onboarding/profile.h"

#include <nlohmann/json.hpp>

#include "account/profile_answers.h"
#include "account/profile_saves.h"
#include "account/verified_account.h"
#include "base/ids.h"
#include "base/record_json.h"
#include "base/utf8.h"
#include "characters/catalog.h"
#include "characters/character_asset.h"
#include "characters/queries.h"
#include "characters/show.h"
#include "commands/reply.h"
#include "core/core.h"
#include "core/state.h"
#include "net/service_call.h"
#include "onboarding/context.h"
#include "shell/media_routes.h"

namespace tulv::onboarding::profile {
namespace {

using nlohmann::json;

Result<> store_verified_profile(account::VerifiedAccount& verified, account::Account account) {
    auto slot = verified.slot.lock();
    if (!slot) return fail(std::string(account::kProfileStateBroken));
    **slot = std::move(account);
    return {};
}

Result<std::optional<std::string>> shown_character(core::AppCore& core) {
    auto state = core.state.lock();
    if (!state) return fail(std::string(characters::show::kStateUnreadable));
    return (*state)->characterId;
}

// The names as the pages read them, in this field order.
struct AccountNames {
    std::string nickname;
    std::string familyName;
};
BOOST_DESCRIBE_STRUCT(AccountNames, (), (nickname, familyName))

json names_json(AccountNames names) { return commands::prewritten_json(record::write_json(names)); }

json level_of(const account::Account& account) {
    return commands::prewritten_json(account::write_content_level(account.content_level, account.content_level_max));
}

// The account the service answered, read as the sign-in reads it.
Result<account::Account> account_answer(Result<json> reply) {
    auto value = TRY(std::move(reply));
    return account::parse_account_record(std::move(value));
}

}  // namespace

json names_of(const account::Account& account) {
    const auto basics = account::account_basics(account);
    return names_json({basics ? basics->nickname : std::string(), account.family_name.value_or(std::string())});
}

Result<json> account_names(const commands::Call& call) {
    return names_of(TRY(account::verified_profile(call.context<Context>().core.account)));
}

Task<Result<json>> save_names(commands::Call call, std::string nickname, std::string family_name) {
    auto& ctx = call.context<Context>();
    const auto held = CO_TRY(account::verified_profile(ctx.core.account));
    std::string trimmed(utf8::trim_white_space(nickname));
    auto basics = account::account_basics(held);
    if (!basics) co_return fail(std::string(kNoBasics));
    basics->nickname = trimmed;
    std::string family(utf8::trim_white_space(family_name));
    // No wants: what the player wished for at the service stays.
    auto saved = co_await account::profile_saves::save_profile_basics(ctx.core.service(), *basics, std::move(family),
                                                                      std::nullopt);
    const auto family_saved = CO_TRY(std::move(saved));
    CO_TRY(account::profile_saves::store_profile_basics(ctx.core.account, *basics, family_saved));
    co_return names_json({std::move(trimmed), family_saved.value_or(std::string())});
}

Task<Result<json>> content_level(commands::Call call) {
    auto& ctx = call.context<Context>();
    auto reply = co_await net::service_call::await_service_request(net::Method::get, ctx.core.service(),
                                                                   "/api/account", std::nullopt, std::nullopt);
    // Only read: the held account keeps what it had.
    const auto account = CO_TRY(account_answer(std::move(reply)));
    co_return level_of(account);
}

Task<Result<json>> set_content_level(commands::Call call, std::uint8_t level) {
    auto& ctx = call.context<Context>();
    // The service judges the level against its maximum.
    std::optional<json> body = json{{"level", level}};
    auto reply = co_await net::service_call::await_service_request(
        net::Method::post, ctx.core.service(), std::string(kContentLevelPath), std::nullopt, std::move(body));
    auto account = CO_TRY(account_answer(std::move(reply)));
    const json answer = level_of(account);
    const bool keeps_character = account.current_character_id.has_value();
    CO_TRY(store_verified_profile(ctx.core.account, std::move(account)));
    // The level decides which characters the account may see.
    auto refreshed = co_await characters::queries::refresh_for_player(ctx.characters);
    CO_TRY(std::move(refreshed));
    const auto shown = CO_TRY(shown_character(ctx.core));
    if (shown && !keeps_character) CO_TRY(ctx.shelf.mark_character_unavailable(*shown));
    co_return answer;
}

Task<Result<json>> character_room(commands::Call call, std::string character) {
    CO_TRY(account::profile_saves::check_character_id(character));
    auto& ctx = call.context<Context>();
    auto find = [data_dir = ctx.core.data_dir, character] { return characters::catalog::find_catalog_room(data_dir, character); };
    auto found = co_await blocking(ctx.runtime.blocking_executor(), std::move(find));
    auto room = CO_TRY(std::move(found));
    if (!room) co_return json(nullptr);
    if (!ctx.media_http) co_return fail(std::string(characters::character_asset::kNoAnswer));
    characters::character_asset::AssetPlace place{ctx.sealed_cache, ctx.media_http, ctx.runtime.blocking_executor(),
                                                  ctx.media.media_stream_base(),
                                                  shown_character(ctx.core).value_or(std::nullopt)};
    auto saved = co_await characters::character_asset::save_character_asset(std::move(place), std::move(*room),
                                                                            kRoomLimit);
    co_return json(CO_TRY(std::move(saved)));
}

Task<Result<>> rename_character(commands::Call call, std::string character, std::string name) {
    CO_TRY(account::profile_saves::check_character_id(character));
    auto& ctx = call.context<Context>();
    std::string trimmed(utf8::trim_white_space(name));
    auto saved = co_await account::profile_saves::save_character_name(ctx.core.service(), std::move(character),
                                                                      std::move(trimmed));
    CO_TRY(std::move(saved));
    // The catalogue the pages read carries the new name; a failed refresh is
    // the answer although the service already holds it.
    co_return co_await characters::queries::refresh_for_player(ctx.characters);
}

}  // namespace tulv::onboarding::profile
