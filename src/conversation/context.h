// What conversation's commands and tasks receive from the application:
// exactly the parts they use, made once at start-up (app/contexts.cpp) and
// alive until the program ends. A command takes it with
// `call.context<conversation::Context>()`.
#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "base/runtime.h"
#include "shell/update_window.h"

namespace tulv::core {
struct AppCore;
}
namespace tulv::shell {
class Loop;
class Windows;
class WindowGeometry;
class Screen;
class Pages;
}
namespace tulv::game {
class Game;
}
namespace tulv::characters {
class HeldReplies;
}
namespace tulv::characters::playback {
struct Sync;
}
namespace tulv::characters::entrance {
class Entrance;
}
namespace tulv::voice {
class VoiceRuntime;
}
namespace tulv::pet {
class PetWindow;
}
namespace tulv::desktop {
struct Awareness;
}

namespace tulv::conversation {

class Conversation;

struct Context {
    core::AppCore& core;
    Runtime& runtime;
    shell::Loop& loop;
    shell::Windows& windows;
    shell::WindowGeometry& geometry;
    shell::Screen& screen;
    shell::Pages& pages;
    Conversation& conversation;
    game::Game& game;
    characters::playback::Sync& playback;
    characters::entrance::Entrance& entrance;
    voice::VoiceRuntime& voice;
    pet::PetWindow& pet_window;
    desktop::Awareness& awareness;

    // Starts a task on the shared runtime unless the program is stopping.
    TaskSpawner spawn;
    // True once the exit began.
    std::function<bool()> stopping;

    // The character's reaction to a trigger.
    std::function<void(std::string_view trigger)> play_reaction;
    // Closes the film window beside the pet.
    std::function<void()> close_film;
    // Changes the character's idle pose to `pose`.
    std::function<Result<std::string>(std::string_view pose)> change_idle_pose;
    // Hands a said line to the entrance that may wait for it.
    std::function<void(std::string_view line_id)> forward_said_line;
    // Logs that no arrival line comes and settles the entrance's claim.
    std::function<void(std::string_view reason)> log_arrival_skipped;
    // The arrival turn is over without a line to wait for.
    std::function<void()> release_arrival_entrance;
    // Waits while an entrance holds the character back (at most 120 s).
    std::function<Task<void>()> wait_while_holding;
    // Takes the character off screen (the caller holds the reply queue).
    std::function<Result<>(characters::HeldReplies& replies, std::string_view character_id)>
        mark_character_unavailable;
    // Hands one event to the analytics queue (empty: none is kept).
    const std::function<void(std::string_view name, const nlohmann::json& params)>& analytics_event;
    // The activity recording switch; off when the settings cannot be read.
    std::function<bool()> activity_enabled;
    // Whether another program's sound is audible; false when that cannot be told.
    std::function<Task<bool>()> sound_playing;
    // The outreach turn's screen, or none (the reason logged).
    std::function<Task<std::optional<std::string>>()> observe_screen_for_outreach;
    // While an update installs, a show of the chat does nothing.
    shell::UpdateWindow update_window;
};

}  // namespace tulv::conversation
