#include "app/app.h"
#include "account/connected_accounts.h"
#include "base/clock.h"

#include "app/contexts.h"
#include "app/game_wiring.h"
#include "app/state_steps.h"
#include "tray/quiet.h"
#include "tray/tray_sync.h"
#include "capture/capture.h"
#include "characters/asset_download.h"
#include "characters/entrance_state.h"
#include "characters/playback_state.h"
#include "characters/sealed_cache.h"
#include "characters/show.h"
#include "conversation/conversation.h"
#include "conversation/held_replies.h"
#include "diagnostics/analytics.h"
#include "desktop/context.h"
#include "desktop/apps_task.h"
#include "desktop/awareness.h"
#include "film/film.h"
#include "drops/drops.h"
#include "friends/delivery.h"
#include "friends/friend_app.h"
#include "agent/computer.h"
#include "game/game_sync.h"
#include "components/components.h"
#include "components/relaunch.h"
#include "pet/pet_window.h"
#include "diagnostics/perf.h"
#include "diagnostics/sampler.h"
#include "diagnostics/log_upload.h"
#include "pet/visibility.h"
#include "plugins/context.h"
#include "plugins/registry.h"
#include "shell/shell.h"
#include "voice/permission_record.h"
#include "voice/voice_runtime.h"
#include "voice/web_permissions.h"
#include "os/away.h"
#include "onboarding/voice_sample.h"

namespace tulv::app {

core::AppSnapshot initial_state(const settings::player_settings::PlayerSettings& settings, double now_ms) {
    core::AppSnapshot s;
    const bool quiet = tray::quiet::quiet_active(settings.quiet_until, now_ms);
    s.quiet = quiet;
    s.replyVolume = (settings.muted || quiet) ? 0 : settings.volume;
    s.music = settings.music;
    s.sounds = settings.sounds;
    s.petCursor = settings.pet_cursor;
    s.scale = settings.scale;
    return s;
}

namespace {

// A clock a test gave, else the process's steady one.
WaitClock& given_or_steady(const std::shared_ptr<WaitClock>& given) { return given_or(given, steady_wait_clock()); }

// The playback record on the draw a test gave, else the thread's uniform one.
std::unique_ptr<characters::playback::Sync> make_playback(characters::playback::DrawBelow draw, WaitClock& clock) {
    if (!draw) draw = characters::playback::random_below;
    return std::make_unique<characters::playback::Sync>(
        characters::playback::Sources{.draw = std::move(draw), .clock = clock});
}

// The one downloader of character media, once there is a client to fetch with.
std::unique_ptr<characters::AssetDownloads> make_asset_downloads(characters::SealedCache& cache,
                                                                 const std::shared_ptr<net::Client>& http,
                                                                 const log::Logger& logger, Executor blocking,
                                                                 shell::Shell& shell) {
    if (!http) return nullptr;
    return std::make_unique<characters::AssetDownloads>(cache, http, logger, std::move(blocking),
                                                        shell.media_stream_base());
}

// A new agent runtime changes what this computer offers the gateway: its
// agents are detected again before the next beat, which comes at once. The
// computer is made after the components, so it is reached through the app.
class AgentsWatch final : public components::InstallWatch {
public:
    explicit AgentsWatch(App& app) : m_app(app) {}
    void installed(components::ComponentKind kind) override {
        if (kind == components::ComponentKind::vuravirode) m_app.computer().agents_changed();
    }

private:
    App& m_app;
};

components::ComponentsWiring components_wiring(components::ComponentsWiring wiring, App& app) {
    wiring.watch = std::make_shared<AgentsWatch>(app);
    return wiring;
}

}  // namespace

App::App(Platform platform, Runtime& runtime, std::unique_ptr<core::AppCore> core, Parts parts)
    : m_platform(std::move(platform)),
      m_runtime(runtime),
      m_core(std::move(core)),
      m_state_steps(std::make_unique<StateSteps>(*this)),
      m_resumed(std::make_unique<components::Resumed>(components::read_relaunch(m_core->data_dir),
                                                      std::chrono::steady_clock::now())),
      m_tray_state(std::make_unique<tray::TrayState>()),
      m_sign_in(std::move(parts.sign_in)),
      m_google_sign_in(std::move(parts.google_sign_in)),
      m_media_http(std::move(parts.media_http)),
      m_delivery_http(std::move(parts.delivery_http)),
      m_own_calls(*this),
      m_given_analytics(std::move(parts.analytics)),
      m_given_game_window(std::move(parts.game_window)),
      m_given_entrance(std::move(parts.entrance)),
      m_given_film(std::move(parts.film)),
      m_conversation_calls(*this, parts),
      m_later_calls(*this),
      m_given_companion_start(std::move(parts.companion_start)),
      m_given_poll_wait(std::move(parts.poll_wait)),
      m_conversation(std::make_unique<conversation::Conversation>(*m_core, m_platform.shell, parts.conversation,
                                                                  m_conversation_calls.calls())),
      m_sealed_cache(std::make_unique<characters::SealedCache>(m_core->data_dir, m_platform.credentials,
                                                                m_core->logger, stopping())),
      m_given_playback_clock(std::move(parts.playback_clock)),
      m_playback(make_playback(std::move(parts.playback_draw), given_or_steady(m_given_playback_clock))),
      m_asset_downloads(make_asset_downloads(*m_sealed_cache, m_media_http, m_core->logger,
                                             m_runtime.blocking_executor(), m_platform.shell)),
      m_given_pet_save_clock(std::move(parts.pet_save_clock)),
      m_pet_window(std::make_unique<pet::PetWindow>(given_or_steady(m_given_pet_save_clock))),
      m_game(make_app_game(*this, std::move(parts.stream_http))),
      m_given_entrance_clock(std::move(parts.entrance_clock)),
      m_given_sound_output(std::move(parts.sound_output)),
      m_entrance(std::make_unique<characters::entrance::Entrance>(
          given_or(m_given_entrance_clock, characters::entrance::steady_entrance_clock()),
          given_or(m_given_sound_output, characters::entrance::sound_server_output()))),
      m_components(std::make_unique<components::Components>(
          components_wiring(std::move(parts.components), *this),
          parts.update_wiring ? parts.update_wiring(*this) : components::UpdateWiring{})),
      m_apps(std::make_unique<desktop::Apps>()),
      m_awareness(std::make_unique<desktop::Awareness>(m_core->data_dir, m_core->logger, m_platform.awareness,
                                                       m_own_calls)),
      m_permissions(std::make_unique<voice::PermissionRecord>()),
      m_web_permissions(std::make_unique<voice::WebPermissions>(voice::WebPermissions::file_in(m_core->data_dir))),
      m_voice(std::make_unique<voice::VoiceRuntime>(m_runtime.executor(), m_runtime.blocking_executor())),
      m_film(std::make_unique<film::Film>(m_runtime.executor())),
      m_drops(std::make_unique<drops::Drops>()),
      m_friend_files(std::make_unique<friends::FriendFiles>()),
      m_given_link_clock(std::move(parts.link_clock)),
      m_linking(std::make_unique<account::connected_accounts::Linking>(given_or_steady(m_given_link_clock))),
      m_given_capture_clock(std::move(parts.capture_clock)),
      m_capture(std::make_unique<capture::Capture>(m_platform.capture, given_or_steady(m_given_capture_clock))),
      m_computer(std::make_unique<agent::Computer>()),
      m_plugins(std::make_shared<plugins::Plugins>(m_runtime.executor())),
      m_perf(std::make_unique<diagnostics::perf::Perf>(diagnostics::perf::Clock::now(),
                                                       diagnostics::perf::launch_instant())),
      m_perf_sampler(std::make_unique<diagnostics::sampler::Sampler>()),
      m_log_uploader(std::make_unique<diagnostics::log_upload::Uploader>(diagnostics::log_upload::Wiring{
          .data_dir = m_core->data_dir,
          .logger = m_core->logger,
          .blocking = m_runtime.blocking_executor(),
          .destination = m_own_calls,
      })),
      m_analytics(std::make_unique<diagnostics::analytics::Analytics>(diagnostics::analytics::system_clocks())) {
    // The steps of a state change that higher parts own.
    m_core->state_steps = m_state_steps.get();
    m_contexts = std::make_unique<Contexts>(*this);
}

// The pet's threads reach the whole application: they end first.
App::~App() {
    m_pet_window->stop_and_join();
    m_perf_sampler->stop_and_join();
}

onboarding::PollWait& App::poll_wait() {
    return m_given_poll_wait ? *m_given_poll_wait : onboarding::voice_sample::timer_wait();
}

TaskHandle App::spawn(Task<void> task, std::string name, std::source_location where) {
    if (m_stop_flag.raised()) return {};
    return tulv::spawn(m_runtime.executor(), std::move(task), std::move(name), where);
}

}  // namespace tulv::app
