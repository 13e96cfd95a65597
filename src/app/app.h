// The application: the composition root of the program.
//
// How the program is wired. `app` sits at the top of the layer order
// (tools/layers/order.txt) and nothing includes it. At start-up it creates the
// shared record (`core::AppCore`: sign-in state, companion state, settings,
// catalogue, data folder, log), the platform facilities and every subsystem,
// in the layer order, and owns them until the process ends. A subsystem
// receives exactly what it uses, as references given when it is made (or,
// for its commands and tasks, in the one context record its folder
// declares): the shared record, the runtime, the shell, the lower subsystems
// it calls. Where a lower folder needs a call into a higher one, it declares
// a small interface and `app` fills it. Nothing is reached through a
// process-wide registry, so a subsystem's tests build that subsystem with
// fakes of what it receives.
//
// Each subsystem's record (`<folder>/context.h`) is made by
// app/contexts.cpp once every subsystem exists, and command handlers take
// theirs with `call.context<folder::Context>()`. `App` is neither copied nor
// moved: the records and tasks hold references.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "account/saved_sign_in.h"
#include "account/session.h"
#include "account/sign_in_wiring.h"
#include "account/verified_account.h"
#include "agent/context.h"
#include "capture/sources.h"
#include "core/action_lock.h"
#include "app/contexts.h"
#include "app/parts.h"
#include "app/companion_calls.h"
#include "app/conversation_calls.h"
#include "app/later_calls.h"
#include "core/core.h"
#include "base/async.h"
#include "base/clock.h"
#include "os/picture.h"
#include "core/snapshot.h"
#include "desktop/apps_list.h"
#include "desktop/awareness_sources.h"
#include "settings/locale_store.h"
#include "log/logger.h"
#include "settings/player_settings.h"
#include "base/runtime.h"
#include "base/stopping.h"
#include "base/guarded.h"
#include "shell/forward.h"

namespace tulv::os {
class LaunchAtLogin;
class CredentialStore;
class AwayCheck;
class Desktop;
class Pointers;
}
namespace tulv::characters {
class SealedCache;
class AssetDownloads;
}
namespace tulv::characters::playback {
struct Sync;
}
namespace tulv::characters::entrance {
class Entrance;
}

namespace tulv::pet {
class PetWindow;
}
namespace tulv::game {
class Game;
}
namespace tulv::account::connected_accounts {
class Linking;
}

namespace tulv::components {
struct Resumed;
class Components;
}
namespace tulv::conversation {
class Conversation;
}
namespace tulv::net {
class Client;
struct ServiceContext;
}
namespace tulv::desktop {
struct Apps;
struct Awareness;
}
namespace tulv::film {
struct Film;
}
namespace tulv::voice {
class PermissionRecord;
class WebPermissions;
class VoiceRuntime;
}
namespace tulv::drops {
class Drops;
}
namespace tulv::friends {
class FriendFiles;
}
namespace tulv::capture {
struct Capture;
}  // namespace tulv::capture

namespace tulv::diagnostics::perf {
struct Perf;
}
namespace tulv::diagnostics::sampler {
class Sampler;
}
namespace tulv::diagnostics::log_upload {
class Uploader;
}
namespace tulv::diagnostics::analytics {
class Analytics;
}
namespace tulv::plugins {
class Plugins;
}
namespace tulv::agent {
class Computer;
}

namespace tulv::tray {
struct TrayState;
}

namespace tulv::app {

struct Contexts;
class StateSteps;

// Registers the program as the handler of its own URL scheme (blocking).
class UrlScheme {
public:
    virtual ~UrlScheme() = default;
    virtual Result<> register_url_scheme() = 0;
};

// The platform facilities the application drives: the Linux ones in the
// program, fakes in tests. They outlive the application.
struct Platform {
    shell::Shell& shell;
    shell::Tray& tray;
    shell::GlobalShortcuts& shortcuts;
    os::LaunchAtLogin& launch_at_login;
    // None: the scheme is left as it is.
    UrlScheme* url_scheme = nullptr;
    // The Secret Service; none where there is none (the media cache is then
    // unavailable, everything else works).
    os::CredentialStore* credentials = nullptr;
    // Opens a pointer reader for the calling thread (the pet's polling
    // threads); without one they ask the shell on the main thread.
    os::Pointers* pointers = nullptr;
    // Whether a full-screen program other than ours is in front (blocking);
    // none: never.
    os::Desktop* desktop = nullptr;
    // Decodes and scales avatar pictures (blocking); none: none is made.
    const os::PictureCodec* picture_codec = nullptr;
    // Lists the installed and used applications (blocking); none: the apps
    // task does not run.
    desktop::InstalledApps* installed_apps = nullptr;
    // The gateway's screenshot call (blocking); none: no display to capture.
    agent::CallSnapshots* call_snapshots = nullptr;
    // The desktop's readers for desktop awareness (the attention loop, the
    // now-playing tracker, the outreach snapshot); empty: none runs.
    desktop::AwarenessSources awareness = {};
    // Where the screenshot tool grabs the displays and reads the cursor.
    capture::CaptureSources capture = {};
    // Whether the player is away (the game's presence, the update's
    // restart); none: she always counts as present.
    os::AwayCheck* away = nullptr;
};

// The sign-in's outside parties (account/sign_in_wiring.h).
using account::GoogleSignInWiring;
using account::SignInWiring;

// The companion state at start-up: the record's defaults with quiet mode,
// volume, music, sounds, pointer and scale taken from the settings.
core::AppSnapshot initial_state(const settings::player_settings::PlayerSettings& settings, double now_ms);

class App {
public:
    App(Platform platform, Runtime& runtime, std::unique_ptr<core::AppCore> core, Parts parts = {});
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    core::AppCore& core() { return *m_core; }
    Runtime& runtime() { return m_runtime; }
    shell::Shell& shell() { return m_platform.shell; }
    shell::Tray& tray() { return m_platform.tray; }
    shell::GlobalShortcuts& shortcuts() { return m_platform.shortcuts; }
    os::LaunchAtLogin& launch_at_login() { return m_platform.launch_at_login; }
    const Platform& platform() const { return m_platform; }

    // Whether the exit has begun: a view of the application's one flag, for
    // the records and threads that end at their next wake-up (any thread).
    Stopping stopping() const { return Stopping(m_stop_flag); }
    // The exit's very first step, once; never undone. Named threads end at
    // their next wake-up and no new task or download starts.
    void begin_stopping() { m_stop_flag.raise(); }

    // What this start resumes: the relaunch file as the application read
    // (and removed) it when it was made, and that moment. Always present.
    const std::unique_ptr<components::Resumed>& resumed() const { return m_resumed; }

    // What the tray icon and menu showed; the setup step puts the icon up.
    tray::TrayState& tray_state() { return *m_tray_state; }

    // Given at construction (parts.h); the same records from then on.
    const SignInWiring& sign_in() const { return m_sign_in; }
    const GoogleSignInWiring& google_sign_in() const { return m_google_sign_in; }
    const std::shared_ptr<net::Client>& media_http() const { return m_media_http; }
    // The one downloader of character media into the sealed cache, so that
    // two callers asking for one medium share its download; none without a
    // media client.
    const std::unique_ptr<characters::AssetDownloads>& asset_downloads() const { return m_asset_downloads; }
    const std::shared_ptr<net::Client>& delivery_http() const { return m_delivery_http; }

    // The service the calls go to at this moment (the shared record's slot,
    // which the start-up fills once the setup step is through: see core.h).
    std::shared_ptr<const net::ServiceContext> service() const { return m_core->service(); }

    // The calls into parts that come later (app/companion_calls.h), made
    // with the application; where the start-up gave one, it stands in.
    CompanionCalls& companion_calls() { return m_own_calls; }
    log::AnalyticsEvents& analytics_events() { return m_given_analytics ? *m_given_analytics : m_own_calls; }
    characters::GameWindow& game_window() { return m_given_game_window ? *m_given_game_window : m_own_calls; }
    characters::EntranceSteps& entrance_steps() { return m_given_entrance ? *m_given_entrance : m_own_calls; }
    pet::FilmBeside& film_beside() { return m_given_film ? *m_given_film : m_own_calls; }
    // The calls into records made after the ones that hold them
    // (app/later_calls.h); where the start-up gave one, it stands in.
    LaterCalls& later_calls() { return m_later_calls; }
    account::CompanionStart& companion_start() {
        return m_given_companion_start ? *m_given_companion_start : m_later_calls;
    }
    // The wait between two polls of the onboarding's service calls: the
    // start-up's where it gave one, else a timer.
    onboarding::PollWait& poll_wait();

    // The conversation: turns, the reply queue, the chat intent.
    conversation::Conversation& conversation() { return *m_conversation; }

    // The sealed media cache and its key (any thread; its calls block).
    characters::SealedCache& sealed_cache() { return *m_sealed_cache; }

    // What the pet plays: the current character's media, the reply hand-over,
    // the running ambient and prefetch tasks (any thread; each slot locks).
    characters::playback::Sync& playback() { return *m_playback; }

    // The character's entrance: its hold flag and the entrance under way
    // (any thread; the record locks).
    characters::entrance::Entrance& entrance() { return *m_entrance; }

    // The pet window's dock flags, hit shapes and named threads (any
    // thread; the exit joins the threads).
    pet::PetWindow& pet_window() { return *m_pet_window; }

    // The game progress of the current character (any thread).
    game::Game& game() { return *m_game; }

    // The installer of the optional runtime components: its state, its
    // wiring (given at construction) and the clean-up gate (any thread).
    components::Components& components() { return *m_components; }
    // The installed-apps task's wake-up (any thread).
    desktop::Apps& apps() { return *m_apps; }
    // Desktop awareness: the recorded activity and the attention filters
    // (any thread; each member locks).
    desktop::Awareness& awareness() { return *m_awareness; }
    // The permission cards and what the permission side remembers in a run
    // (any thread; each field locks).
    voice::PermissionRecord& permissions() { return *m_permissions; }
    // The web views' stored consent (the microphone of the app's pages),
    // read from its file when the application is made.
    voice::WebPermissions& web_permissions() { return *m_web_permissions; }
    // The voice input's record: settings copy, engine, the one open job.
    voice::VoiceRuntime& voice() { return *m_voice; }
    // What the film window shows and the locks of its opens and downloads
    // (any thread; each member locks).
    film::Film& film() { return *m_film; }
    // The LAN drop state: the drop server's published port and fingerprint,
    // the LAN record, received files and receive sessions (any thread).
    drops::Drops& drops() { return *m_drops; }
    // The failed friend deliveries kept for a retry (any thread).
    friends::FriendFiles& friend_files() { return *m_friend_files; }
    // The one account link in progress and whether a completion confirms it
    // (any thread; it locks).
    account::connected_accounts::Linking& linking() { return *m_linking; }
    // The screenshot tool: the open capture, the pins, the last capture's
    // layout (any thread; each member locks).
    capture::Capture& capture() { return *m_capture; }
    // The computer the gateway uses: the run in progress, the beat's wake-up,
    // the detected agents and the executing calls (any thread; each member
    // locks).
    agent::Computer& computer() { return *m_computer; }
    // The player's plug-ins' probe outcomes and places (any thread; it
    // locks). Shared with the probes, which are tasks of their own.
    const std::shared_ptr<plugins::Plugins>& plugins() { return m_plugins; }
    // The current performance window and the launch facts (any thread;
    // the figures lock), and the thread that samples into it (the exit
    // stops it for its last summary).
    diagnostics::perf::Perf& perf() { return *m_perf; }
    diagnostics::sampler::Sampler& perf_sampler() { return *m_perf_sampler; }
    // The log uploader and its pending file (tasks of the runtime).
    diagnostics::log_upload::Uploader& log_uploader() { return *m_log_uploader; }
    // The analytics queue, install id, focus record and session (any thread).
    diagnostics::analytics::Analytics& analytics() { return *m_analytics; }

    // Each subsystem's record of what its commands and tasks use (contexts.h);
    // made at the end of the constructor.
    Contexts& contexts() { return *m_contexts; }

    // Starts a task on the shared runtime unless the program is stopping; a
    // failure of the task names the caller's place.
    TaskHandle spawn(Task<void> task, std::string name, std::source_location where = std::source_location::current());

private:
    Platform m_platform;
    Runtime& m_runtime;
    // Before every member that is handed a view of it.
    StopFlag m_stop_flag;
    std::unique_ptr<core::AppCore> m_core;
    // Handed to the record while the application is made; beside it, so
    // that nothing destroyed between the two can publish through it.
    std::unique_ptr<StateSteps> m_state_steps;
    std::unique_ptr<components::Resumed> m_resumed;
    std::unique_ptr<tray::TrayState> m_tray_state;
    const SignInWiring m_sign_in;
    const GoogleSignInWiring m_google_sign_in;
    const std::shared_ptr<net::Client> m_media_http;
    const std::shared_ptr<net::Client> m_delivery_http;
    CompanionCalls m_own_calls;
    const std::shared_ptr<log::AnalyticsEvents> m_given_analytics;
    const std::shared_ptr<characters::GameWindow> m_given_game_window;
    const std::shared_ptr<characters::EntranceSteps> m_given_entrance;
    const std::shared_ptr<pet::FilmBeside> m_given_film;
    ConversationWiring m_conversation_calls;
    LaterCalls m_later_calls;
    const std::shared_ptr<account::CompanionStart> m_given_companion_start;
    const std::shared_ptr<onboarding::PollWait> m_given_poll_wait;
    std::unique_ptr<conversation::Conversation> m_conversation;
    std::unique_ptr<characters::SealedCache> m_sealed_cache;
    // Before the playback record, which holds a reference to it.
    const std::shared_ptr<WaitClock> m_given_playback_clock;
    std::unique_ptr<characters::playback::Sync> m_playback;
    // After the sealed cache: it holds a reference to it.
    std::unique_ptr<characters::AssetDownloads> m_asset_downloads;
    // Before the pet window's record, which holds a reference to it.
    const std::shared_ptr<WaitClock> m_given_pet_save_clock;
    std::unique_ptr<pet::PetWindow> m_pet_window;
    std::unique_ptr<game::Game> m_game;
    // Before the entrance's record, which holds references to them.
    const std::shared_ptr<characters::entrance::EntranceClock> m_given_entrance_clock;
    const std::shared_ptr<characters::entrance::SoundOutput> m_given_sound_output;
    std::unique_ptr<characters::entrance::Entrance> m_entrance;
    std::unique_ptr<components::Components> m_components;
    std::unique_ptr<desktop::Apps> m_apps;
    std::unique_ptr<desktop::Awareness> m_awareness;
    std::unique_ptr<voice::PermissionRecord> m_permissions;
    std::unique_ptr<voice::WebPermissions> m_web_permissions;
    std::unique_ptr<voice::VoiceRuntime> m_voice;
    std::unique_ptr<film::Film> m_film;
    std::unique_ptr<drops::Drops> m_drops;
    std::unique_ptr<friends::FriendFiles> m_friend_files;
    // Before the link record, which holds a reference to it.
    const std::shared_ptr<WaitClock> m_given_link_clock;
    std::unique_ptr<account::connected_accounts::Linking> m_linking;
    // Before the screenshot tool's record, which holds a reference to it.
    const std::shared_ptr<WaitClock> m_given_capture_clock;
    std::unique_ptr<capture::Capture> m_capture;
    std::unique_ptr<agent::Computer> m_computer;
    std::shared_ptr<plugins::Plugins> m_plugins;
    std::unique_ptr<diagnostics::perf::Perf> m_perf;
    std::unique_ptr<diagnostics::sampler::Sampler> m_perf_sampler;
    std::unique_ptr<diagnostics::log_upload::Uploader> m_log_uploader;
    std::unique_ptr<diagnostics::analytics::Analytics> m_analytics;
    // Last: the records hold references to the members above.
    std::unique_ptr<Contexts> m_contexts;
};

}  // namespace tulv::app
