// What the companion's start, the pet's visibility, the character choice,
// her show and the settings need of parts that come later: the film window,
// the analytics queue, the game window and its progress stream, the entrance
// performance, the pet window, the conversation's replies and the activity
// upload. The callers still do nothing for a member that is empty (an empty
// `open_game_window` opens nothing and counts as success), though the
// application fills every one.
//
// Made whole once, during the application's construction
// (`companion_seams`): each member reaches its owner, made later, by looking
// it up at the call, unless the test gave its own replacement (app/parts.h).
// Only read afterwards. The window members run on the main thread; the rest
// on any thread.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "base/runtime.h"
#include "characters/replies.h"

namespace tulv::app {

class App;

struct CompanionSeams {
    // Main thread. Closes the film window beside the pet; its outcome is not used.
    std::function<void()> close_film;
    // Starts a background send of the queued analytics events.
    std::function<void()> spawn_analytics_send;
    // Hands one event to the analytics queue.
    std::function<void(std::string_view name, const nlohmann::json& params)> analytics_event;
    // Main thread. A window of the program gained or lost the focus (a
    // destroyed one: lost); the analytics engagement time and session follow.
    std::function<void(std::string_view label, bool focused)> analytics_focus_changed;
    // Main thread. Opens the game window on `page` ("community", "her").
    std::function<Result<>(std::string page)> open_game_window;
    // Drops the game-progress subscription of the character that left.
    std::function<void()> reset_game_connection;

    // The entrance of a chosen character: the pet hides its character and
    // waits (held), the performance starts in the background (run), or the
    // pet shows its character again after a failed choice (end).
    std::function<Task<void>()> hold_entrance;
    std::function<void(std::optional<std::string> bond)> run_entrance;
    std::function<void()> end_entrance;

    // The pose rotation of the game progress, started by each companion start.
    std::function<TaskHandle()> start_pose_rotation;

    // Main thread. Shows or hides the pet window and the windows beside it,
    // then sets `overlayVisible`.
    std::function<Result<>(bool visible)> set_overlay_visible;
    // Holds the conversation's reply queue (see characters/replies.h).
    characters::HoldReplies hold_replies;
    // Shows that character: her media held and published.
    std::function<Task<Result<>>(std::string character_id)> show_character;
    // Wakes the activity upload: a saved setting may have switched recording.
    std::function<void()> activity_changed;
};

// The application's own seams, each member that `given` fills taking the
// place of the application's.
CompanionSeams companion_seams(App& app, CompanionSeams given);

}  // namespace tulv::app
