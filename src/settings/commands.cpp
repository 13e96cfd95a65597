#include "settings/commands.h"

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "commands/spec.h"
#include "settings/locale_command.h"
#include "settings/player_settings_commands.h"

namespace tulv::settings {
namespace {

using namespace commands;
using player_settings::PlayerSettings;
namespace w = window_guards;

Result<PlayerSettings> get_player_settings(const Call& call) {
    return player_settings_commands::read_player_settings(call.app.core().settings);
}

Result<PlayerSettings> save_player_settings(const Call& call, PlayerSettings settings) {
    auto& core = call.app.core();
    const player_settings_commands::SaveContext context{core.settings,       core.data_dir,
                                                        call.app.shortcuts(), call.app.launch_at_login(),
                                                        core.logger,         call.services->settings};
    return player_settings_commands::save_player_settings(context, std::move(settings));
}

// clang-format off
constexpr CommandSpec kRows[] = {
    in_place<&locale_command::set_player_locale, Arg<"locale", std::string>>(
        "set_player_locale", Gate::update_list, any_window()),
    in_place<&get_player_settings>(
        "get_player_settings", Gate::signed_in_only, any_window()),
    in_place<&save_player_settings, Arg<"settings", PlayerSettings>>(
        "save_player_settings", Gate::signed_in_only,
        windows(w::kGameOnly, player_settings_commands::kSaveWindowRefusal)),
    as_task<&locale_command::get_player_i18n_command>(
        "get_player_i18n", Gate::update_list, any_window()),
};
// clang-format on

}  // namespace

std::span<const commands::CommandSpec> command_rows() { return kRows; }

}  // namespace tulv::settings
