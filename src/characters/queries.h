// The character commands the windows call: the catalogue's characters after
// a refresh (`list_characters`), one character from the stored catalogue or
// after a refresh (`character`), the account's own characters
// (`owned_characters`), storing an idle clip for a character card
// (`character_idle`), and the refresh runs of the start-up and of a language
// change. Tasks on the shared runtime; file reads on the blocking
// pool.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "base/async.h"
#include "base/result.h"
#include "commands/call.h"

namespace tulv::characters {
struct Context;
}

namespace tulv::characters::queries {

Task<Result<nlohmann::json>> list_characters(commands::Call call);
// The character on the desktop, from the stored catalogue (refreshed once
// when she is not in it); null while none is chosen.
Task<Result<nlohmann::json>> character(commands::Call call);
Task<Result<nlohmann::json>> owned_characters(commands::Call);
// The clip's local `stream` address, as a JSON text.
Task<Result<nlohmann::json>> character_idle(commands::Call call, std::string id, std::string url);

// Refreshes the catalogue for the player's locale; its text on failure.
Task<Result<>> refresh_for_player(characters::Context& ctx);

// The start of the companion's one refresh: nothing without a player locale;
// a failure is logged as `character_catalogue_not_refreshed` (no retry).
Task<void> catalogue_refresh_task(characters::Context& ctx);

// A language change's refresh for `tag`, started as a task that logs its
// failure the same way.
void spawn_catalogue_refresh(characters::Context& ctx, std::string tag);

}  // namespace tulv::characters::queries
