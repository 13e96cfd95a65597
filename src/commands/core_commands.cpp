#include "commands/core_commands.h"

#include <nlohmann/json.hpp>

#include "net/probe.h"
#include "net/routes.h"
#include "app/app.h"
#include "app/state.h"
#include "log/client_log.h"
#include "settings/player_settings_commands.h"

namespace tulv::commands::core {

Result<app::AppSnapshot> get_snapshot(const Call& call) { return app::read_state(call.app); }

Result<> log_client_event(const Call& call, log::LogModule module, log::LogLevel level, std::string event,
                          std::optional<std::string> request_id, nlohmann::json data) {
    return log::client_log::write_client_event(call.app.core().logger, call.label, module, level, event,
                                                   std::move(request_id), std::move(data));
}

Result<settings::player_settings::PlayerSettings> get_player_settings(const Call& call) {
    return settings::player_settings_commands::read_player_settings(call.app.core().settings);
}

Result<settings::player_settings::PlayerSettings> save_player_settings(const Call& call,
                                                             settings::player_settings::PlayerSettings settings) {
    auto& core = call.app.core();
    const settings::player_settings_commands::SaveContext context{core.settings,       core.data_dir,
                                                        call.app.shortcuts(), call.app.launch_at_login(),
                                                        core.logger,         call.services->settings};
    return settings::player_settings_commands::save_player_settings(context, std::move(settings));
}

Result<> set_player_locale(const Call& call, std::string locale) {
    const auto& store = call.services->locale;
    const std::string tag = net::routes::normalise_locale(locale);
    // Without a loaded catalogue no tag is offered.
    const bool offered = store.offers ? TRY(store.offers(tag)) : false;
    if (!offered) return fail(std::string(kLocaleUnsupported));
    if (!store.store) return fail(std::string(kLocaleSaveError));
    const bool changed = TRY(store.store(tag));
    // The probe keeps its own copy of the locale and measures again only
    // when it differs; it does nothing before the gateway is registered.
    net::probe::set_player_locale(net::hooks::app(), tag);
    if (changed && store.refresh_catalogue) store.refresh_catalogue(tag);
    if (call.services->settings.tray_sync) call.services->settings.tray_sync();
    return {};
}

}  // namespace tulv::commands::core
