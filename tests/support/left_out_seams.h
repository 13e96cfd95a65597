// The parts the in-process tests make the application with: a chosen
// character's entrance does not play (no pet page confirms its hold) and the
// companion's calls open no game window and follow no game progress, unless
// the test gives a seam of its own or asks for the application's own game
// (the game tests, which give the progress its stream). Each left-out seam
// is one that does nothing, as an empty one did. Header-only.
#pragma once

#include "app/parts.h"

namespace tulv::testing {

// `parts` with the entrance left out where it gives none of its own.
inline app::Parts without_entrance(app::Parts parts = {}) {
    auto& seams = parts.seams;
    if (!seams.hold_entrance) seams.hold_entrance = []() -> Task<void> { co_return; };
    if (!seams.run_entrance) seams.run_entrance = [](std::optional<std::string>) {};
    if (!seams.end_entrance) seams.end_entrance = [] {};
    return parts;
}

// `parts` with the entrance and the game window left out where it gives
// none of its own.
inline app::Parts without_entrance_or_game(app::Parts parts = {}) {
    auto& seams = parts.seams;
    if (!seams.open_game_window) seams.open_game_window = [](std::string) { return Result<>{}; };
    if (!seams.reset_game_connection) seams.reset_game_connection = [] {};
    if (!seams.start_pose_rotation) seams.start_pose_rotation = [] { return TaskHandle{}; };
    return without_entrance(std::move(parts));
}

}  // namespace tulv::testing
