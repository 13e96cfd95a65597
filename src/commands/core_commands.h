// The handlers of the core's commands as the command table calls them: the
// companion snapshot, client log records, the player settings and the
// player's locale. Each takes the call and its typed arguments; the window
// rule was applied by the table before it runs. Main thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "commands/call.h"
#include "app/snapshot.h"
#include "log/logger.h"
#include "settings/player_settings.h"
#include "base/result.h"

namespace tulv::commands::core {

inline constexpr std::string_view kLocaleUnsupported = "不支持所选语言。";
inline constexpr std::string_view kLocaleSaveError = "无法保存玩家语言。";

Result<app::AppSnapshot> get_snapshot(const Call& call);

Result<> log_client_event(const Call& call, log::LogModule module, log::LogLevel level, std::string event,
                          std::optional<std::string> request_id, nlohmann::json data);

Result<settings::player_settings::PlayerSettings> get_player_settings(const Call& call);

Result<settings::player_settings::PlayerSettings> save_player_settings(const Call& call,
                                                             settings::player_settings::PlayerSettings settings);

// Stores the trimmed, lower-cased tag when the catalogue offers it, lets the
// route probe re-choose for it, refreshes the character catalogue when the
// tag changed, and refreshes the tray.
Result<> set_player_locale(const Call& call, std::string locale);

}  // namespace tulv::commands::core
