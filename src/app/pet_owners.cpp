#include "app/pet_owners.h"

#include <nlohmann/json.hpp>

#include "core/core.h"
#include "app/app.h"
#include "app/contexts.h"
#include "tray/quiet.h"
#include "capture/pins.h"
#include "conversation/chat_window.h"
#include "conversation/conversation.h"
#include "film/film.h"

namespace tulv::app {

void PetOwners::chat_follow_pet() { conversation::chat_window::chat_follow_pet(*m_app.contexts().conversation); }
Result<> PetOwners::place_film_window() { return film::place_film_window(*m_app.contexts().film); }
void PetOwners::her_shape_changed() {
    auto& conversation = *m_app.contexts().conversation;
    const auto moved = conversation::chat_window::clear_chat_of_her(conversation);
    if (!moved) return log::log_event(m_app.core().logger, log::LogModule::conversation, log::LogLevel::warn,
                                      "chat_follow_failed", std::nullopt, nlohmann::json{{"error", moved.error()}});
    // The film stands past the chat, where the chat was just asked to go.
    if (!*moved) return;
    if (auto placed = film::place_film_window(*m_app.contexts().film, *moved); !placed)
        log::log_event(m_app.core().logger, log::LogModule::player, log::LogLevel::warn, "film_follow_failed",
                       std::nullopt, nlohmann::json{{"error", placed.error()}});
}
void PetOwners::on_chat_window_destroyed() { conversation::chat_window::chat_window_closed(*m_app.contexts().conversation); }
void PetOwners::hide_chat_window() {
    // A failed hide leaves the chat on screen; the window layer logged it.
    (void)conversation::chat_window::set_chat_visible(*m_app.contexts().conversation, false);
}
Result<> PetOwners::put_chat_away() {
    return conversation::chat_window::open_or_hide_chat(*m_app.contexts().conversation, false);
}
Result<> PetOwners::apply_quiet() { return tray::quiet::apply_quiet(*m_app.contexts().tray); }
void PetOwners::forget_pin(std::uint64_t id) { capture::forget_pin(*m_app.contexts().capture, id); }

}  // namespace tulv::app
