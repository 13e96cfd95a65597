// The media players of the session bus (MPRIS), read through libplayerctl:
// each player's bus name after "org.mpris.MediaPlayer2." as `application`,
// its title, artist, album and whether it plays; at most 16 players, in the
// bus's order. Blocking (D-Bus calls); the blocking pool.
#pragma once

#include <vector>

#include "app/snapshot.h"
#include "base/result.h"

namespace tulv::desktop {

Result<std::vector<app::NowPlaying>> read_mpris_sessions();

}  // namespace tulv::desktop
