// Loading a character's media from the account service: her manifest and the
// player configuration, fetched together and checked, then remembered in her
// shown file so that the next show can begin without the service. Stores
// nothing in the playback state; the caller does.
//
// A coroutine on the shared runtime; the file write goes to the blocking pool.
#pragma once

#include <string>

#include "base/async.h"
#include "base/result.h"
#include "characters/playback_state.h"

namespace tulv::characters {
struct Context;
}

namespace tulv::characters {

// The media of `character_id` for the player's language (no tag when the
// player has none), or the first failing fetch's or check's sentence. An id
// that is not a service id is refused before any request. A failure to
// remember the media is logged as `manifest_not_remembered` and does not fail
// the load.
Task<Result<playback::CharacterMedia>> load_manifest(characters::Context& ctx, std::string character_id);

}  // namespace tulv::characters
