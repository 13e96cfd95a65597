#include "characters/queries.h"

#include <nlohmann/json.hpp>

#include "app/app.h"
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
#include "shell/shell.h"

namespace tulv::characters::queries {
namespace {

using character_info::CharacterInfo;

Task<Result<>> refresh_for_tag(app::App& app, std::string tag) {
    auto service = app.service();
    if (!service) co_return fail(std::string(net::gateway::kNoService));
    co_return co_await catalogue_refresh::refresh_character_catalogue(std::move(service),
                                                                      app.runtime().blocking_executor(),
                                                                      std::move(tag));
}

void log_not_refreshed(app::App& app, const std::string& error) {
    log::log_event(app.core().logger, log::LogModule::app, log::LogLevel::warn, "character_catalogue_not_refreshed",
                   std::nullopt, nlohmann::json{{"error", error}});
}

Task<void> refresh_and_log(app::App& app, std::string tag) {
    auto refreshed = co_await refresh_for_tag(app, std::move(tag));
    if (!refreshed) log_not_refreshed(app, refreshed.error());
}

Task<Result<catalog::Entry>> find_entry(app::App& app, std::string id) {
    auto find = [data_dir = app.core().data_dir, id = std::move(id)] {
        return catalog::find_catalog_entry(data_dir, id);
    };
    co_return co_await blocking(app.runtime().blocking_executor(), std::move(find));
}

nlohmann::json info_answer(catalog::Entry entry) {
    return commands::prewritten_json(character_info::write_info(character_info::character_info(std::move(entry))));
}

}  // namespace

Task<Result<>> refresh_for_player(app::App& app) {
    auto tag = settings::locale_store::player_locale(app.core().catalogue.state);
    if (!tag) co_return fail(tag.error());
    co_return co_await refresh_for_tag(app, std::move(*tag));
}

Task<Result<nlohmann::json>> list_characters(commands::Call call) {
    app::App& app = call.app;
    // A refresh that fails answers its text even when a stored list exists:
    // the windows must not offer characters the service may no longer have.
    auto refreshed = co_await refresh_for_player(app);
    if (!refreshed) co_return fail(refreshed.error());
    auto load = [data_dir = app.core().data_dir] { return catalog::load_catalog(data_dir); };
    auto entries = co_await blocking(app.runtime().blocking_executor(), std::move(load));
    if (!entries) co_return fail(entries.error());
    std::vector<CharacterInfo> infos;
    infos.reserve(entries->size());
    for (auto& entry : *entries) infos.push_back(character_info::character_info(std::move(entry)));
    co_return commands::prewritten_json(character_info::write_infos(infos));
}

Task<Result<nlohmann::json>> character(commands::Call call, std::string id) {
    app::App& app = call.app;
    auto stored = co_await find_entry(app, id);
    if (stored) co_return info_answer(std::move(*stored));
    // Not listed, or no readable list: whatever the reason, ask the service.
    auto refreshed = co_await refresh_for_player(app);
    if (!refreshed) co_return fail(refreshed.error());
    auto found = co_await find_entry(app, std::move(id));
    if (!found) co_return fail(found.error());
    co_return info_answer(std::move(*found));
}

Task<Result<nlohmann::json>> owned_characters(commands::Call call) {
    auto service = call.app.service();
    if (!service) co_return fail(std::string(net::gateway::kNoService));
    auto body = co_await catalogue_refresh::get_character_resource(std::move(service), "/api/account/characters",
                                                                   owned::kOwnedLimit);
    if (!body) co_return fail(body.error());
    auto owned = owned::read_owned(*body);
    if (!owned) co_return fail(owned.error());
    co_return commands::prewritten_json(character_info::write_owned(*owned));
}

Task<Result<nlohmann::json>> character_idle(commands::Call call, std::string id, std::string url) {
    app::App& app = call.app;
    if (!app.media_http()) co_return fail(std::string(character_asset::kNoAnswer));
    character_asset::AssetPlace place{app.sealed_cache(), app.media_http(), app.runtime().blocking_executor(),
                                      app.shell().media_stream_base()};
    // Named first: GCC 12 frees a braced temporary inside a co_await twice.
    catalog::MediaLink medium{std::move(id), std::move(url)};
    auto saved = co_await character_asset::save_character_asset(std::move(place), std::move(medium),
                                                                 character_asset::kIdleLimit);
    if (!saved) co_return fail(saved.error());
    co_return nlohmann::json(std::move(*saved));
}

Task<void> catalogue_refresh_task(app::App& app) {
    auto tag = settings::locale_store::player_locale(app.core().catalogue.state);
    if (!tag) co_return;
    co_await refresh_and_log(app, std::move(*tag));
}

void spawn_catalogue_refresh(app::App& app, std::string tag) {
    app.spawn(refresh_and_log(app, std::move(tag)), "character-catalogue-refresh");
}

}  // namespace tulv::characters::queries
