#include "app/contexts.h"

#include "app/app.h"
#include "app/pet_owners.h"
#include "account/context.h"
#include "settings/context.h"
#include "components/context.h"
#include "voice/context.h"
#include "desktop/context.h"
#include "agent/context.h"
#include "plugins/context.h"
#include "characters/context.h"
#include "pet/context.h"
#include "film/context.h"
#include "capture/context.h"
#include "game/context.h"
#include "conversation/context.h"
#include "drops/context.h"
#include "friends/context.h"
#include "onboarding/context.h"
#include "diagnostics/context.h"

namespace tulv::app {
namespace {

// The records' way to start a task: on the shared runtime unless the
// program is stopping.
std::function<TaskHandle(Task<void>, std::string)> spawn_on(App& app) {
    return [&app](Task<void> task, std::string name) { return app.spawn(std::move(task), std::move(name)); };
}

std::unique_ptr<account::Context> make_account(App& app, const Contexts& made) {
    (void)app;
    (void)made;
    return std::make_unique<account::Context>(account::Context{});
}

std::unique_ptr<settings::Context> make_settings(App& app, const Contexts& made) {
    (void)app;
    (void)made;
    return std::make_unique<settings::Context>(settings::Context{});
}

std::unique_ptr<components::Context> make_components(App& app, const Contexts& made) {
    (void)app;
    (void)made;
    return std::make_unique<components::Context>(components::Context{});
}

std::unique_ptr<voice::Context> make_voice(App& app, const Contexts& made) {
    (void)app;
    (void)made;
    return std::make_unique<voice::Context>(voice::Context{});
}

std::unique_ptr<desktop::Context> make_desktop(App& app, const Contexts& made) {
    (void)app;
    (void)made;
    return std::make_unique<desktop::Context>(desktop::Context{});
}

std::unique_ptr<agent::Context> make_agent(App& app, const Contexts& made) {
    (void)app;
    (void)made;
    return std::make_unique<agent::Context>(agent::Context{});
}

std::unique_ptr<plugins::Context> make_plugins(App& app, const Contexts& made) {
    (void)app;
    (void)made;
    return std::make_unique<plugins::Context>(plugins::Context{});
}

std::unique_ptr<characters::Context> make_characters(App& app, const Contexts& made) {
    (void)made;
    auto& seams = app.seams();
    return std::make_unique<characters::Context>(characters::Context{
        .core = app.core(),
        .runtime = app.runtime(),
        .shell = app.shell(),
        .playback = app.playback(),
        .entrance = app.entrance(),
        .sealed_cache = app.sealed_cache(),
        .media_http = app.media_http(),
        .asset_downloads = [&app] { return app.asset_downloads(); },
        .resumed = [&app] { return app.resumed(); },
        .spawn = spawn_on(app),
        .analytics_event = seams.analytics_event,
        .set_overlay_visible = seams.set_overlay_visible,
        .hold_replies = seams.hold_replies,
        .reset_game_connection = seams.reset_game_connection,
        .open_game_window = seams.open_game_window,
        .hold_entrance = seams.hold_entrance,
        .run_entrance = seams.run_entrance,
        .end_entrance = seams.end_entrance,
    });
}

std::unique_ptr<pet::Context> make_pet(App& app, const Contexts& made) {
    (void)made;
    return std::make_unique<pet::Context>(pet::Context{
        .core = app.core(),
        .runtime = app.runtime(),
        .shell = app.shell(),
        .pet_window = app.pet_window(),
        .open_pointer = app.platform().open_pointer,
        .stopping = app_stopping,
        .spawn = spawn_on(app),
        .close_film = app.seams().close_film,
        .spawn_analytics_send = app.seams().spawn_analytics_send,
        .chat_follow_pet = [&app] { pet_owners::chat_follow_pet(app); },
        .place_film_window = [&app] { return pet_owners::place_film_window(app); },
        .on_chat_window_destroyed = [&app] { pet_owners::on_chat_window_destroyed(app); },
        .hide_chat_window = [&app] { pet_owners::hide_chat_window(app); },
        .put_chat_away = [&app] { return pet_owners::put_chat_away(app); },
        .apply_quiet = [&app] { return pet_owners::apply_quiet(app); },
        .forget_pin = [&app](std::uint64_t id) { pet_owners::forget_pin(app, id); },
        .end_entrance_of = [&app](std::string_view label) { pet_owners::end_entrance_of(app, label); },
        .refresh_permissions = [&app] { pet_owners::refresh_permissions(app); },
    });
}

std::unique_ptr<film::Context> make_film(App& app, const Contexts& made) {
    (void)made;
    return std::make_unique<film::Context>(film::Context{
        .core = app.core(),
        .runtime = app.runtime(),
        .shell = app.shell(),
        .film = app.film(),
    });
}

std::unique_ptr<capture::Context> make_capture(App& app, const Contexts& made) {
    return std::make_unique<capture::Context>(capture::Context{
        .core = app.core(),
        .runtime = app.runtime(),
        .shell = app.shell(),
        .capture = app.capture(),
        .sealed_cache = app.sealed_cache(),
        .film = *made.film,
        .stopping = app_stopping,
        .spawn = spawn_on(app),
    });
}

std::unique_ptr<game::Context> make_game(App& app, const Contexts& made) {
    (void)app;
    (void)made;
    return std::make_unique<game::Context>(game::Context{});
}

std::unique_ptr<conversation::Context> make_conversation(App& app, const Contexts& made) {
    (void)app;
    (void)made;
    return std::make_unique<conversation::Context>(conversation::Context{});
}

std::unique_ptr<drops::Context> make_drops(App& app, const Contexts& made) {
    (void)app;
    (void)made;
    return std::make_unique<drops::Context>(drops::Context{});
}

std::unique_ptr<friends::Context> make_friends(App& app, const Contexts& made) {
    (void)app;
    (void)made;
    return std::make_unique<friends::Context>(friends::Context{});
}

std::unique_ptr<onboarding::Context> make_onboarding(App& app, const Contexts& made) {
    (void)app;
    (void)made;
    return std::make_unique<onboarding::Context>(onboarding::Context{});
}

std::unique_ptr<diagnostics::Context> make_diagnostics(App& app, const Contexts& made) {
    (void)app;
    (void)made;
    return std::make_unique<diagnostics::Context>(diagnostics::Context{});
}

}  // namespace

Contexts::Contexts(App& app) {
    account = make_account(app, *this);
    settings = make_settings(app, *this);
    components = make_components(app, *this);
    voice = make_voice(app, *this);
    desktop = make_desktop(app, *this);
    agent = make_agent(app, *this);
    plugins = make_plugins(app, *this);
    characters = make_characters(app, *this);
    pet = make_pet(app, *this);
    film = make_film(app, *this);
    capture = make_capture(app, *this);
    game = make_game(app, *this);
    conversation = make_conversation(app, *this);
    drops = make_drops(app, *this);
    friends = make_friends(app, *this);
    onboarding = make_onboarding(app, *this);
    diagnostics = make_diagnostics(app, *this);
}

Contexts::~Contexts() = default;

void Contexts::register_all(commands::Contexts& into) const {
    into.add(*account);
    into.add(*settings);
    into.add(*components);
    into.add(*voice);
    into.add(*desktop);
    into.add(*agent);
    into.add(*plugins);
    into.add(*characters);
    into.add(*pet);
    into.add(*film);
    into.add(*capture);
    into.add(*game);
    into.add(*conversation);
    into.add(*drops);
    into.add(*friends);
    into.add(*onboarding);
    into.add(*diagnostics);
}

}  // namespace tulv::app
