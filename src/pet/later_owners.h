// What the pet window's code calls in the parts above it: the chat window's
// follow and clean-up, the film window's placement, pins, the entrance,
// permissions and quiet mode. Declared here, defined by the application
// (app/pet_owners.cpp), so the pet reaches none of them itself.
//
// Main thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace tulv::app {
class App;
}

namespace tulv::pet {

// The chat window moves beside the character box.
void chat_follow_pet(app::App& app);
// The film window, when open, moves beside the pet; its error is logged.
Result<> place_film_window(app::App& app);
// The chat window closed: its intent and voice job end, `chatOpen` clears.
void on_chat_window_destroyed(app::App& app);
// A close of the chat window becomes a hide.
void hide_chat_window(app::App& app);
// The chat window put away before the pet hides: when it cannot be, the
// character stays.
Result<> put_chat_away(app::App& app);
// Quiet mode applies the settings in force.
Result<> apply_quiet(app::App& app);
// A pin window closed: its pins leave the capture state.
void forget_pin(app::App& app, std::uint64_t id);
// An entrance window closed: its entrance ends if it is the current one.
void end_entrance_of(app::App& app, std::string_view label);
// The application gained focus: the operating-system permissions are read
// again in the background.
void refresh_permissions(app::App& app);

}  // namespace tulv::pet
