#include "characters/queries.h"

#include <nlohmann/json.hpp>

#include "characters/context.h"
#include "core/core.h"
#include "core/state.h"
#include "characters/sealed_cache.h"
#include "net/service_context.h"
#include "base/runtime.h"
#include "characters/catalog.h"
#include "characters/character_asset.h"
#include "characters/catalogue_refresh.h"
#include "characters/character_info.h"
#include "characters/owned.h"
#include "commands/reply.h"
#include "log/logger.h"
#include "net/gateway.h"
#include "settings/locale_store.h"
#include "shell/media_routes.h"

namespace tulv::characters::queries {
namespace {

using character_info::CharacterInfo;

Task<Result<>> refresh_for_tag(characters::Context& ctx, std::string tag) {
    auto service = ctx.core.service();
    if (!service) co_return fail(std::string(net::gateway::kNoService));
    co_return co_await catalogue_refresh::refresh_character_catalogue(std::move(service),
                                                                      ctx.runtime.blocking_executor(),
                                                                      std::move(tag));
}

void log_not_refreshed(characters::Context& ctx, const std::string& error) {
    log::log_event(ctx.core.logger, log::LogModule::app, log::LogLevel::warn, "character_catalogue_not_refreshed",
                   std::nullopt, nlohmann::json{{"error", error}});
}

Task<void> refresh_and_log(characters::Context& ctx, std::string tag) {
    auto refreshed = co_await refresh_for_tag(ctx, std::move(tag));
    if (!refreshed) log_not_refreshed(ctx, refreshed.error());
}

Task<Result<catalog::Entry>> find_entry(characters::Context& ctx, std::string id) {
    auto find = [data_dir = ctx.core.data_dir, id = std::move(id)] {
        return catalog::find_catalog_entry(data_dir, id);
    };
    co_return co_await blocking(ctx.runtime.blocking_executor(), std::move(find));
}

// The character on the desktop; none when there is none or the state is unreadable.
std::optional<std::string> shown_character(core::AppCore& core) {
    auto state = core.state.lock();
    return state ? (*state)->characterId : std::nullopt;
}

nlohmann::json info_answer(catalog::Entry entry) {
    return commands::prewritten_json(character_info::write_info(character_info::character_info(std::move(entry))));
}

}  // namespace

Task<Result<>> refresh_for_player(characters::Context& ctx) {
    auto tag = settings::locale_store::player_locale(ctx.core.catalogue.state);
    if (!tag) co_return fail(tag.error());
    co_return co_await refresh_for_tag(ctx, std::move(*tag));
}

Task<Result<nlohmann::json>> list_characters(commands::Call call) {
    auto& ctx = call.context<characters::Context>();
    // A refresh that fails answers its text even when a stored list exists:
    // the windows must not offer characters the service may no longer have.
    auto refreshed = co_await refresh_for_player(ctx);
    if (!refreshed) co_return fail(refreshed.error());
    auto load = [data_dir = ctx.core.data_dir] { return catalog::load_catalog(data_dir); };
    auto entries = co_await blocking(ctx.runtime.blocking_executor(), std::move(load));
    if (!entries) co_return fail(entries.error());
    std::vector<CharacterInfo> infos;
    infos.reserve(entries->size());
    for (auto& entry : *entries) infos.push_back(character_info::character_info(std::move(entry)));
    co_return commands::prewritten_json(character_info::write_infos(infos));
}

Task<Result<nlohmann::json>> character(commands::Call call) {
    auto& ctx = call.context<characters::Context>();
    std::string id;
    {
        auto state = ctx.core.state.lock();
        if (!state) co_return fail(std::string(core::kStateReadError));
        if (!(*state)->characterId) co_return nlohmann::json(nullptr);
        id = *(*state)->characterId;
    }
    auto stored = co_await find_entry(ctx, id);
    if (stored) co_return info_answer(std::move(*stored));
    // Not listed, or no readable list: whatever the reason, ask the service.
    auto refreshed = co_await refresh_for_player(ctx);
    if (!refreshed) co_return fail(refreshed.error());
    auto found = co_await find_entry(ctx, std::move(id));
    if (!found) co_return fail(found.error());
    co_return info_answer(std::move(*found));
}

Task<Result<nlohmann::json>> owned_characters(commands::Call call) {
    auto service = call.context<characters::Context>().core.service();
    if (!service) co_return fail(std::string(net::gateway::kNoService));
    auto body = co_await catalogue_refresh::get_character_resource(std::move(service), "/api/account/characters",
                                                                   owned::kOwnedLimit);
    if (!body) co_return fail(body.error());
    auto owned = owned::read_owned(*body);
    if (!owned) co_return fail(owned.error());
    co_return commands::prewritten_json(character_info::write_owned(*owned));
}

Task<Result<nlohmann::json>> character_idle(commands::Call call, std::string id, std::string url) {
    auto& ctx = call.context<characters::Context>();
    if (!ctx.media_http) co_return fail(std::string(character_asset::kNoAnswer));
    character_asset::AssetPlace place{ctx.sealed_cache, ctx.media_http, ctx.runtime.blocking_executor(),
                                      ctx.media.media_stream_base(), shown_character(ctx.core)};
    // Named first: GCC 12 frees a braced temporary inside a co_await twice.
    catalog::MediaLink medium{std::move(id), std::move(url)};
    auto saved = co_await character_asset::save_character_asset(std::move(place), std::move(medium),
                                                                 character_asset::kIdleLimit);
    if (!saved) co_return fail(saved.error());
    co_return nlohmann::json(std::move(*saved));
}

Task<void> catalogue_refresh_task(characters::Context& ctx) {
    auto tag = settings::locale_store::player_locale(ctx.core.catalogue.state);
    if (!tag) co_return;
    co_await refresh_and_log(ctx, std::move(*tag));
}

void spawn_catalogue_refresh(characters::Context& ctx, std::string tag) {
    ctx.spawn(refresh_and_log(ctx, std::move(tag)), "character-catalogue-refresh");
}

}  // namespace tulv::characters::queries
