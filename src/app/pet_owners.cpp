#include "app/pet_owners.h"

#include <nlohmann/json.hpp>

#include "core/core.h"
#include "app/app.h"
#include "app/contexts.h"
#include "app/quiet.h"
#include "capture/pins.h"
#include "conversation/chat_window.h"
#include "conversation/conversation.h"
#include "film/film.h"
#include "app/contexts.h"

namespace tulv::app::pet_owners {

void chat_follow_pet(App& app) { conversation::chat_window::chat_follow_pet(*app.contexts().conversation); }
Result<> place_film_window(App& app) { return film::place_film_window(*app.contexts().film); }
void her_shape_changed(App& app) {
    auto& conversation = *app.contexts().conversation;
    const auto moved = conversation::chat_window::clear_chat_of_her(conversation);
    if (!moved) return log::log_event(app.core().logger, log::LogModule::conversation, log::LogLevel::warn,
                                      "chat_follow_failed", std::nullopt, nlohmann::json{{"error", moved.error()}});
    // The film stands past the chat, where the chat was just asked to go.
    if (!*moved) return;
    if (auto placed = film::place_film_window(*app.contexts().film, *moved); !placed)
        log::log_event(app.core().logger, log::LogModule::player, log::LogLevel::warn, "film_follow_failed",
                       std::nullopt, nlohmann::json{{"error", placed.error()}});
}
void on_chat_window_destroyed(App& app) { conversation::chat_window::chat_window_closed(*app.contexts().conversation); }
void hide_chat_window(App& app) {
    // A failed hide leaves the chat on screen; the window layer logged it.
    (void)conversation::chat_window::set_chat_visible(*app.contexts().conversation, false);
}
Result<> put_chat_away(App& app) {
    if (const auto& chat = app.conversation().seams().set_chat_visible) return chat(false);
    return {};
}
Result<> apply_quiet(App& app) { return quiet::apply_quiet(quiet::quiet_parts(app)); }
void forget_pin(App& app, std::uint64_t id) { capture::forget_pin(*app.contexts().capture, id); }

}  // namespace tulv::app::pet_owners
