// What the pet window's code calls in the parts above it, filled into its
// context (app/contexts.cpp): the chat window's follow and clean-up, the film
// window's placement, pins and quiet mode.
//
// Main thread.
#pragma once

#include <cstdint>

#include "base/result.h"

namespace tulv::app {

class App;

namespace pet_owners {

void chat_follow_pet(App& app);
Result<> place_film_window(App& app);
void her_shape_changed(App& app);
void on_chat_window_destroyed(App& app);
void hide_chat_window(App& app);
Result<> put_chat_away(App& app);
Result<> apply_quiet(App& app);
void forget_pin(App& app, std::uint64_t id);

}  // namespace pet_owners
}  // namespace tulv::app
