// The media players of the session bus (MPRIS), read through libplayerctl:
// each player's bus name after "org.mpris.MediaPlayer2." as `application`,
// its title, artist, album and whether it plays; at most 16 players, in the
// bus's order. Players of this program are left out: WebKit publishes one
// for each page that plays media, and her own voice or film is not the
// player's music. A player is ours when the process that owns its bus name
// (as the bus knows it) passes `sound_check::is_own_process`; one whose
// owner the bus cannot name is kept. Blocking (D-Bus calls); the blocking
// pool.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/snapshot.h"
#include "base/result.h"

namespace tulv::desktop {

Result<std::vector<core::NowPlaying>> read_mpris_sessions();

// The same with the rule for "ours" given (tests).
Result<std::vector<core::NowPlaying>> read_mpris_sessions_except(const std::function<bool(std::int64_t pid)>& ours);

}  // namespace tulv::desktop
