#include "pet/later_owners.h"

#include "characters/entrance.h"

namespace tulv::pet {

void chat_follow_pet(app::App&) {}
Result<> place_film_window(app::App&) { return {}; }
void on_chat_window_destroyed(app::App&) {}
void hide_chat_window(app::App&) {}
Result<> apply_quiet(app::App&) { return {}; }
void forget_pin(app::App&, std::uint64_t) {}
void end_entrance_of(app::App& app, std::string_view label) {
    characters::entrance::end_entrance_with_label(app, label);
}
void refresh_permissions(app::App&) {}

}  // namespace tulv::pet
