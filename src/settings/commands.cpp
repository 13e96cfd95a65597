#include "settings/commands.h"

#include <nlohmann/json.hpp>

#include "base/runtime.h"
#include "commands/spec.h"
#include "settings/context.h"
#include "settings/locale_command.h"
#include "settings/player_settings_commands.h"

namespace tulv::settings {
namespace {

using namespace commands;
using player_settings::PlayerSettings;
namespace w = window_guards;

Result<PlayerSettings> get_player_settings(const Call& call) {
    return player_settings_commands::read_player_settings(call.context<Context>().settings);
}

Task<Result<PlayerSettings>> save_player_settings(Call call, PlayerSettings settings) {
    auto& ctx = call.context<Context>();
    const player_settings_commands::SaveContext context{ctx.settings,
                                                        ctx.data_dir,
                                                        ctx.loop,
                                                        ctx.shortcuts,
                                                        ctx.launch_at_login,
                                                        ctx.logger,
                                                        call.services->settings.get(),
                                                        ctx.shortcut_actions,
                                                        *ctx.save_lock,
                                                        ctx.runtime.blocking_executor()};
    auto saved = co_await player_settings_commands::save_player_settings(context, std::move(settings));
    // Switching recording on or off takes effect at the upload's next pass,
    // which this starts at once.
    if (saved) ctx.neighbours.activity_changed();
    co_return saved;
}

// clang-format off
constexpr CommandSpec kRows[] = {
    in_place<&locale_command::set_player_locale, Arg<"locale", std::string>>(
        "set_player_locale", Gate::update_list, any_window()),
    in_place<&get_player_settings>(
        "get_player_settings", Gate::signed_in_only, any_window()),
    // A task: it waits for the login entry and the file, which the main
    // thread must not.
    as_task<&save_player_settings, Arg<"settings", PlayerSettings>>(
        "save_player_settings", Gate::signed_in_only,
        windows(w::kGameOnly, player_settings_commands::kSaveWindowRefusal)),
    as_task<&locale_command::get_player_i18n_command>(
        "get_player_i18n", Gate::update_list, any_window()),
};
// clang-format on

}  // namespace

Task<void> flush_settings_writes(Context& ctx) {
    auto settings_file = [&ctx] { return player_settings::flush_pending_save(ctx.data_dir); };
    auto saved = co_await blocking(ctx.runtime.blocking_executor(), settings_file);
    if (!saved)
        log::log_event(ctx.logger, log::LogModule::app, log::LogLevel::error, "player_settings_save_failed",
                       std::nullopt, nlohmann::json{{"error", saved.error()}});
    auto launch = [&ctx] { return player_settings_commands::flush_launch_at_startup(ctx.launch_at_login); };
    auto applied = co_await blocking(ctx.runtime.blocking_executor(), launch);
    if (!applied)
        log::log_event(ctx.logger, log::LogModule::app, log::LogLevel::warn, "startup_setting_failed",
                       std::nullopt, nlohmann::json{{"error", applied.error()}});
}

std::span<const commands::CommandSpec> command_rows() { return kRows; }

}  // namespace tulv::settings
