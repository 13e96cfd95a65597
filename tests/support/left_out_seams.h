// The parts the in-process tests make the application with: a chosen
// character's entrance does not play (no pet page confirms its hold) and the
// companion's calls open no game window and follow no game progress, unless
// the test gives a fake of its own or asks for the application's own game
// (the game tests, which give the progress its stream). Each left-out part
// is a fake that does nothing. Header-only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/parts.h"
#include "characters/context.h"

namespace tulv::testing {

// An entrance that holds nothing back and performs nothing.
struct NoEntrance : characters::EntranceSteps {
    Task<void> hold_entrance() override { co_return; }
    void run_entrance(std::optional<std::string>) override {}
    void end_entrance() override {}
};

// A game window that opens on nothing (and counts that as success) and
// follows no progress.
struct NoGameWindow : characters::GameWindow {
    Result<> open_game_window(std::string) override { return {}; }
    void reset_game_connection() override {}
    TaskHandle start_pose_rotation() override { return {}; }
};

// `parts` with the entrance left out where it gives none of its own.
inline app::Parts without_entrance(app::Parts parts = {}) {
    if (!parts.entrance) parts.entrance = std::make_shared<NoEntrance>();
    return parts;
}

// `parts` with the entrance and the game window left out where it gives
// none of its own.
inline app::Parts without_entrance_or_game(app::Parts parts = {}) {
    if (!parts.game_window) parts.game_window = std::make_shared<NoGameWindow>();
    return without_entrance(std::move(parts));
}

}  // namespace tulv::testing
