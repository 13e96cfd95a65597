#include "app/contexts.h"

#include <memory>
#include <boost/asio/strand.hpp>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "base/async_lock.h"
#include "base/runtime.h"
#include "shell/shell.h"
#include "conversation/conversation.h"
#include "app/computer_owners.h"
#include "app/drop_calls.h"
#include "app/friend_calls.h"
#include "app/pet_owners.h"
#include "account/context.h"
#include "settings/context.h"
#include "components/context.h"
#include "components/update_window.h"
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
#include "drops/drops_api.h"
#include "drops/lan_app.h"
#include "friends/context.h"
#include "onboarding/context.h"
#include "diagnostics/context.h"
#include "tray/context.h"

namespace tulv::app {
namespace {

// Starts a task on the shared runtime unless the program is stopping.
Spawn task_starter(App& app) {
    return [&app](Task<void> task, std::string name, std::source_location where) {
        return app.spawn(std::move(task), std::move(name), where);
    };
}

std::unique_ptr<account::Context> make_account(App& app, const Contexts& made) {
    auto& core = app.core();
    return std::make_unique<account::Context>(account::Context{
        .session = core.session,
        .account = core.account,
        .data_dir = core.data_dir,
        .routes = *core.routes,
        .logger = core.logger,
        .settings = core.settings,
        .catalogue = core.catalogue,
        .runtime = app.runtime(),
        .shell = app.shell(),
        .opener = app.shell(),
        .linking = app.linking(),
        .sign_in = app.sign_in(),
        .google_sign_in = app.google_sign_in(),
        .service = core.service,
        .spawn = task_starter(app),
        .companion_start = app.companion_start(),
        .companion = app.companion_calls(),
        .update_window = *made.update_window,
        .analytics = app.analytics_events(),
    });
}

std::unique_ptr<settings::Context> make_settings(App& app, const Contexts& made) {
    (void)made;
    auto& core = app.core();
    return std::make_unique<settings::Context>(settings::Context{
        .settings = core.settings,
        .data_dir = core.data_dir,
        .routes = *core.routes,
        .logger = core.logger,
        .catalogue = core.catalogue,
        .runtime = app.runtime(),
        .loop = app.shell(),
        .windows = app.shell(),
        .shortcuts = app.shortcuts(),
        .launch_at_login = app.launch_at_login(),
        .service = core.service,
        .spawn = task_starter(app),
        .neighbours = app.companion_calls(),
        .shortcut_actions = app.companion_calls(),
        .save_lock = std::make_shared<AsyncLock>(app.runtime().executor()),
    });
}

std::unique_ptr<components::Context> make_components(App& app, const Contexts& made) {
    (void)made;
    return std::make_unique<components::Context>(components::Context{
        .core = app.core(),
        .runtime = app.runtime(),
        .shell = app.shell(),
        .components = app.components(),
        .spawn = task_starter(app),
    });
}

std::unique_ptr<voice::Context> make_voice(App& app, const Contexts& made) {
    return std::make_unique<voice::Context>(voice::Context{
        .core = app.core(),
        .runtime = app.runtime(),
        .pages = app.shell(),
        .permissions = app.permissions(),
        .web_permissions = app.web_permissions(),
        .voice = app.voice(),
        .components = *made.components,
        .spawn = task_starter(app),
    });
}

std::unique_ptr<desktop::Context> make_desktop(App& app, const Contexts& made) {
    return std::make_unique<desktop::Context>(desktop::Context{
        .core = app.core(),
        .runtime = app.runtime(),
        .awareness = app.awareness(),
        .apps = app.apps(),
        .voice = *made.voice,
        .installed_apps = app.platform().installed_apps,
        .spawn = task_starter(app),
    });
}

std::unique_ptr<agent::Context> make_agent(App& app, const Contexts& made) {
    return std::make_unique<agent::Context>(agent::Context{
        .core = app.core(),
        .runtime = app.runtime(),
        .computer = app.computer(),
        .components = *made.components,
        .voice = *made.voice,
        .snapshots = *made.computer_owners,
        .plugin_offers = *made.computer_owners,
        .spawn = task_starter(app),
        .stopping = app.stopping(),
    });
}

std::unique_ptr<plugins::Context> make_plugins(App& app, const Contexts& made) {
    return std::make_unique<plugins::Context>(plugins::Context{
        .core = app.core(),
        .runtime = app.runtime(),
        .computer = app.computer(),
        .plugins = app.plugins(),
        .spawn = task_starter(app),
        // The tray's record is made after this one; it is looked up at the
        // call.
        .quiet = *made.computer_owners,
    });
}

std::unique_ptr<characters::Context> make_characters(App& app, const Contexts& made) {
    return std::make_unique<characters::Context>(characters::Context{
        .core = app.core(),
        .runtime = app.runtime(),
        .shell = app.shell(),
        .media = app.shell(),
        .playback = app.playback(),
        .entrance = app.entrance(),
        .sealed_cache = app.sealed_cache(),
        .media_http = app.media_http(),
        .asset_downloads = app.asset_downloads(),
        .resumed = app.resumed(),
        .spawn = task_starter(app),
        .analytics = app.analytics_events(),
        .neighbours = app.companion_calls(),
        .reply_queue = app.companion_calls(),
        .game_window = app.game_window(),
        .entrance_steps = app.entrance_steps(),
        .update_window = *made.update_window,
    });
}

std::unique_ptr<pet::Context> make_pet(App& app, const Contexts& made) {
    return std::make_unique<pet::Context>(pet::Context{
        .core = app.core(),
        .runtime = app.runtime(),
        .shell = app.shell(),
        .pet_window = app.pet_window(),
        .pointers = app.platform().pointers,
        .stopping = app.stopping(),
        .spawn = task_starter(app),
        .film = app.film_beside(),
        .analytics = app.analytics_events(),
        .neighbours = *made.pet_owners,
        .characters = *made.characters,
        .voice = *made.voice,
        .update_window = *made.update_window,
    });
}

std::unique_ptr<film::Context> make_film(App& app, const Contexts& made) {
    return std::make_unique<film::Context>(film::Context{
        .core = app.core(),
        .runtime = app.runtime(),
        .shell = app.shell(),
        .film = app.film(),
        .analytics = app.analytics_events(),
        .update_window = *made.update_window,
    });
}

std::unique_ptr<capture::Context> make_capture(App& app, const Contexts& made) {
    return std::make_unique<capture::Context>(capture::Context{
        .core = app.core(),
        .runtime = app.runtime(),
        .shell = app.shell(),
        .media = app.shell(),
        .clipboard = app.shell(),
        .opener = app.shell(),
        .dialogs = app.shell(),
        .capture = app.capture(),
        .sealed_cache = app.sealed_cache(),
        .film = *made.film,
        .stopping = app.stopping(),
        .spawn = task_starter(app),
        .update_window = *made.update_window,
    });
}

std::unique_ptr<game::Context> make_game(App& app, const Contexts& made) {
    return std::make_unique<game::Context>(game::Context{
        .core = app.core(),
        .runtime = app.runtime(),
        .shell = app.shell(),
        .media = app.shell(),
        .opener = app.shell(),
        .dialogs = app.shell(),
        .game = app.game(),
        .reply_queue = app.companion_calls(),
        .entrance = app.entrance(),
        .resumed = app.resumed(),
        .sealed_cache = app.sealed_cache(),
        // The onboarding record is made after this one; it is looked up at
        // the call.
        .voice_samples = app.later_calls(),
        .update_window = *made.update_window,
        .analytics = app.analytics_events(),
    });
}

std::unique_ptr<conversation::Context> make_conversation(App& app, const Contexts& made) {
    return std::make_unique<conversation::Context>(conversation::Context{
        .core = app.core(),
        .runtime = app.runtime(),
        .shell = app.shell(),
        .conversation = app.conversation(),
        .game = app.game(),
        .playback = app.playback(),
        .entrance = app.entrance(),
        .voice = app.voice(),
        .pet_window = app.pet_window(),
        .awareness = app.awareness(),
        .spawn = task_starter(app),
        .stopping = app.stopping(),
        .characters = *made.characters,
        .film = *made.film,
        .analytics = app.analytics_events(),
        .desktop = *made.desktop,
        .update_window = *made.update_window,
    });
}

std::unique_ptr<drops::Context> make_drops(App& app, const Contexts& made) {
    auto host = drops::app_drop_host(drops::HostParts{
        .core = app.core(),
        .runtime = app.runtime(),
        .drops = app.drops(),
        .spawn = task_starter(app),
        .pages = app.shell(),
        .media = app.shell(),
        .components = app.components(),
        .downloads_permission = *made.drop_calls,
        .reactions = *made.drop_calls,
    });
    return std::make_unique<drops::Context>(drops::Context{
        .core = app.core(),
        .runtime = app.runtime(),
        .loop = app.shell(),
        .pages = app.shell(),
        .media = app.shell(),
        .opener = app.shell(),
        .notifier = app.shell(),
        .dialogs = app.shell(),
        .drops = app.drops(),
        .components = app.components(),
        .spawn = task_starter(app),
        .host = std::move(host),
    });
}

std::unique_ptr<friends::Context> make_friends(App& app, const Contexts& made) {
    return std::make_unique<friends::Context>(friends::Context{
        .core = app.core(),
        .friend_files = app.friend_files(),
        .components = app.components(),
        .drop_host = made.drops->host,
        .talk = *made.friend_calls,
        .spawn = task_starter(app),
    });
}

std::unique_ptr<onboarding::Context> make_onboarding(App& app, const Contexts& made) {
    return std::make_unique<onboarding::Context>(onboarding::Context{
        .core = app.core(),
        .runtime = app.runtime(),
        .shell = app.shell(),
        .media = app.shell(),
        .dialogs = app.shell(),
        .media_http = app.media_http(),
        .sealed_cache = app.sealed_cache(),
        .spawn = task_starter(app),
        .characters = *made.characters,
        .pet = *made.pet,
        .shelf = app.later_calls(),
        .poll_wait = app.poll_wait(),
    });
}

std::unique_ptr<diagnostics::Context> make_diagnostics(App& app, const Contexts& made) {
    (void)made;
    return std::make_unique<diagnostics::Context>(diagnostics::Context{
        .perf = app.perf(),
        .logger = app.core().logger,
        .screen = app.shell(),
        .desktop = app.platform().desktop,
        .analytics = app.analytics(),
        .analytics_outbox = app.companion_calls(),
        .spawn = task_starter(app),
        .blocking_pool = app.runtime().blocking_executor(),
        .data_dir = app.core().data_dir,
        .delivery_sender = diagnostics::delivery::Sender{.sources = {.data_dir = app.core().data_dir,
                                                                      .facts = app.companion_calls()},
                                                         .out = app.companion_calls()},
        .delivery_session_id = app.core().delivery_reports.session_id,
        .delivery_sequence = app.core().delivery_reports.sequence,
        .delivery_order = boost::asio::make_strand(app.runtime().blocking_executor()),
    });
}

std::unique_ptr<tray::Context> make_tray(App& app, const Contexts& made) {
    return std::make_unique<tray::Context>(tray::Context{
        .core = app.core(),
        .blocking = app.runtime().blocking_executor(),
        .loop = app.shell(),
        .tray = app.tray(),
        .conversation = app.conversation(),
        .media_http = app.media_http(),
        .picture_codec = app.platform().picture_codec,
        .desktop = app.platform().desktop,
        .state = app.tray_state(),
        .game_window = app.game_window(),
        .spawn = task_starter(app),
        .pet = *made.pet,
        .account = *made.account,
        .components = *made.components,
        .capture = *made.capture,
    });
}

}  // namespace

Contexts::Contexts(App& app) {
    // First: the window openers of the subsystems after it give way to the
    // update window.
    components = make_components(app, *this);
    update_window = std::make_unique<components::OpenersUpdateWindow>(*components);
    account = make_account(app, *this);
    settings = make_settings(app, *this);
    voice = make_voice(app, *this);
    desktop = make_desktop(app, *this);
    computer_owners = std::make_unique<ComputerOwners>(app);
    agent = make_agent(app, *this);
    plugins = make_plugins(app, *this);
    characters = make_characters(app, *this);
    pet_owners = std::make_unique<PetOwners>(app);
    pet = make_pet(app, *this);
    film = make_film(app, *this);
    capture = make_capture(app, *this);
    game = make_game(app, *this);
    conversation = make_conversation(app, *this);
    drop_calls = std::make_unique<DropCalls>(*voice, *characters);
    drops = make_drops(app, *this);
    friend_calls = std::make_unique<FriendCalls>(*conversation);
    friends = make_friends(app, *this);
    onboarding = make_onboarding(app, *this);
    diagnostics = make_diagnostics(app, *this);
    tray = make_tray(app, *this);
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
