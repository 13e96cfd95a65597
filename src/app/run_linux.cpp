// Start-up on Linux: the checks, the application assembled on the GTK shell
// and the platform facilities, then the event loop.
#include <glib-unix.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <utility>

#include "base/source_place.h"
#include "diagnostics/panic.h"
#include "diagnostics/log_upload.h"
#include "diagnostics/perf.h"
#include "desktop/awareness.h"
#include "os/foreground_linux.h"
#include "os/now_playing_linux.h"
#include "app/contexts.h"
#include "account/context.h"
#include "account/saved_sign_in.h"
#include "account/sign_in_wiring.h"
#include "base/ascii.h"
#include "account/google_sign_in.h"
#include "agent/computer.h"
#include "agent/context.h"
#include "shell/config.h"
#include "components/components.h"
#include "components/runtime_clients.h"
#include "characters/asset_download.h"
#include "base/identity.h"
#include "net/gateway.h"
#include "net/refresh.h"
#include "net/routes.h"
#include "net/service_context.h"
#include "net/http_client.h"
#include "log/runtime_log.h"
#include "app/app.h"
#include "characters/context.h"
#include "app/command_calls.h"
#include "app/command_table.h"
#include "commands/router.h"
#include "conversation/conversation.h"
#include "desktop/apps_scan.h"
#include "desktop/apps_task.h"
#include "app/exit.h"
#include "app/gateway_calls.h"
#include "app/run.h"

#include "desktop/screen_snapshot.h"
#include "app/entry.h"
#include "app/setup.h"
#include "app/launch_at_login_linux.h"
#include "app/program_place.h"
#include "app/program_update.h"
#include "app/relaunch_exec.h"
#include "app/start_clean.h"
#include "os/autostart_linux.h"
#include "os/credential_store_linux.h"
#include "os/screen_grab_linux.h"
#include "capture/capture.h"
#include "os/desktop_linux.h"
#include "os/picture.h"
#include "os/pointer_linux.h"
#include "os/away_linux.h"
#include "os/xdg_base.h"
#include "settings/data_root.h"
#include "shell/bridge.h"
#include "shell/desktop_entry.h"
#include "shell/loop.h"
#include "shell/main_loop_linux.h"
#include "shell/shell_linux.h"
#include "shell/shortcuts_linux.h"
#include "shell/tray_linux.h"
#include "base/ids.h"
#include "base/text.h"
#include "base/threads.h"
#include "shell/web_assets.h"

namespace tulv::app {
namespace {

// Files the media cache made under names that are bare object ids; they are
// rebuilt on demand, and stale ones must not be served.
void clean_caches(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::remove_all(root / "work/cache/objects", ec);
    for (fs::directory_iterator it(root / "work/cache/characters", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = ascii::to_lower(it->path().filename().string());
        const bool id_name = name.size() == 32 && name.find_first_not_of("0123456789abcdef") == std::string::npos;
        std::error_code type_ec;
        if (id_name && !it->is_directory(type_ec) && !it->is_symlink(type_ec)) fs::remove(it->path(), type_ec);
    }
}

Result<std::shared_ptr<net::Client>> client(Runtime& runtime, net::ClientConfig config) {
    return net::make_client(runtime.executor(), std::move(config));
}

// The gateway's screenshot: connections of its own, the call runs beside the
// attention loop.
class ScreenCallSnapshots final : public agent::CallSnapshots {
public:
    Result<std::pair<std::string, std::uint64_t>> take_call_snapshot() override {
        const auto senses = os::create_linux_senses();
        const auto grabber = os::create_x_screen_grabber();
        auto shot = TRY(tulv::desktop::screen_snapshot::take_call_snapshot({*senses, *grabber}));
        return std::pair{std::move(shot.data_url), shot.bytes};
    }
};

// The facts and services the gateway needs, drawn from the application.
net::ServiceHandle gateway_service(App& app, account::SavedSignIn& saved, std::shared_ptr<net::Client> service_http,
                                   std::shared_ptr<net::Client> probe_http) {
    auto service = std::make_shared<net::ServiceContext>();
    service->data_dir = app.core().data_dir;
    service->routes = app.core().routes;
    service->logger = app.core().logger;
    service->executor = app.runtime().executor();
    service->service_http = std::move(service_http);
    service->probe_http = std::move(probe_http);
    service->host = std::make_shared<GatewayCalls>(app, saved);
    return service;
}

// Only the per-user install owns a menu entry and the scheme's default: the
// package brings its own, and a plain folder's would outlive the folder
// (app/program_place.h); what an earlier version wrote for such a program is
// taken back.
Result<> register_url_scheme(const std::filesystem::path& root) {
    constexpr std::string_view kCannotRegister = "无法登记 Tulv 的链接协议。";
    const auto running = os::running_executable();
    const auto home = os::environment_value("HOME");
    const auto data_home = os::xdg_base_folder(os::environment_value("XDG_DATA_HOME"), home, ".local/share");
    const auto config_home = os::xdg_base_folder(os::environment_value("XDG_CONFIG_HOME"), home, ".config");
    if (!data_home || !config_home || !running) return fail(std::string(kCannotRegister));
    const auto place = running_program(root, *running);
    const auto scheme = shell::config::deep_link_scheme();
    if (place.place != ProgramPlace::self_managed) {
        TRY(shell::forget_url_scheme(*data_home, *config_home, *running, identity::kAppIdentifier, scheme));
        return {};
    }
    return shell::register_url_scheme(*data_home, *config_home, place.start, identity::kAppIdentifier, scheme);
}

// The registration of the program's scheme for the data root of this run.
class RootUrlScheme final : public UrlScheme {
public:
    explicit RootUrlScheme(std::filesystem::path root) : m_root(std::move(root)) {}
    Result<> register_url_scheme() override { return app::register_url_scheme(m_root); }

private:
    const std::filesystem::path m_root;
};

// A lost session asks for a restart: the loop ends through the normal exit,
// then the same executable starts again with the same arguments.
std::atomic<bool> g_restart_requested{false};

class LoopRestart final : public account::ProgramRestart {
public:
    explicit LoopRestart(shell::Loop& loop) : m_loop(loop) {}
    void restart() override {
        g_restart_requested.store(true);
        m_loop.quit();
    }

private:
    shell::Loop& m_loop;
};
// A failed setup step ends the loop and the process with the start-up status.
std::atomic<bool> g_setup_failed{false};

// Replaces this process by a new start of the program. The single-instance
// name goes first (the shell's end releases it), so that the new process
// becomes the primary instance instead of forwarding to this one.
[[noreturn]] void relaunch(std::unique_ptr<shell::Shell> shell, const std::vector<std::string>& arguments) {
    shell.reset();
    std::string error = "无法重新启动 Tulv。";
    if (const auto executable = os::running_executable())
        error += text::errno_text(exec_program(*executable, arguments));
    log::log_process_event(log::LogLevel::error, "restart_failed", nlohmann::json{{"error", error}});
    std::exit(1);
}

// Debug builds let the real-program tests shorten the look of the watchdog
// that retires a video reply nobody acknowledged (every 45 s, retired at
// the second look): TULV_TEST_ACK_LOOK_MS, a whole number of milliseconds.
// A release build never reads it.
void apply_test_ack_look([[maybe_unused]] conversation::Tunables& tunables) {
#ifndef NDEBUG
    const auto value = os::environment_value("TULV_TEST_ACK_LOOK_MS");
    if (!value) return;
    int ms = 0;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), ms);
    if (error != std::errc() || end != value->data() + value->size() || ms <= 0) return;
    tunables.ack_look = std::chrono::milliseconds(ms);
#endif
}

// The update's restart: the program through `current` with the same
// arguments (the relaunch file tells it which windows to reopen); that
// start tries the new version, watched (first_start.h).
[[noreturn]] void relaunch_program(std::unique_ptr<shell::Shell> shell, const std::filesystem::path& program,
                                   const std::vector<std::string>& arguments) {
    shell.reset();
    std::vector<std::string> argv = arguments;
    if (argv.empty()) argv.push_back(program.string());
    argv.front() = program.string();
    const std::string error = "无法重新启动 Tulv。" + text::errno_text(exec_program(program, argv));
    log::log_process_event(log::LogLevel::error, "restart_failed", nlohmann::json{{"error", error}});
    std::exit(1);
}

gboolean quit_on_signal(gpointer shell) {
    static_cast<shell::Shell*>(shell)->quit();
    return G_SOURCE_REMOVE;
}

// The session's players over D-Bus, for the now-playing tracker.
class MprisSessions final : public desktop::MediaSessions {
public:
    Result<std::vector<os::NowPlaying>> read() override { return os::read_mpris_sessions(); }
};

}  // namespace

std::string run_app(std::vector<std::string> arguments) {
    // The launch reports measure from here.
    diagnostics::perf::note_launch();
    // Temporaries older than this moment are left from an earlier run.
    const auto started_at = std::filesystem::file_time_type::clock::now();
    const auto root = settings::data_dir();
    // The one route table of this run: read here, before anything else
    // starts, and handed to the application record and its service context.
    auto routes = std::make_shared<net::routes::RouteTable>(root);
    if (auto route = net::gateway::service_url(*routes); !route) return route.error();

    auto settings = settings::player_settings::load_player_settings(root);
    if (!settings) return settings.error();

    const log::Logger logger = log::init_logger(root);
    log::set_process_logger(logger);
    // From here an uncaught exception is reported before the process ends
    // (once the uploader runs, the report waits up to 2 s in all for its
    // upload), and so is a failure the main loop stopped.
    mark_thread_start();
    const auto panic_upload = std::make_shared<diagnostics::panic::PanicUpload>();
    diagnostics::panic::install_panic_report(logger, panic_upload);
    shell::set_main_loop_failure_report(diagnostics::panic::report_caught_panic);
    clean_caches(root);

    Runtime runtime{2, 4, diagnostics::panic::with_task_panics(logger, log::process_runtime_report(), panic_upload)};
    auto delivery_http = client(runtime, net::delivery_report_client_config());
    auto service_http = client(runtime, net::service_client_config());
    auto stream_http = client(runtime, net::stream_client_config());
    auto transfer_http = client(runtime, net::transfer_client_config());
    auto probe_http = client(runtime, net::probe_client_config());
    // The provider sign-in's own client: a shorter connect limit, and a
    // redirect is an answer, never followed with the ID token.
    auto sign_in_config = net::service_client_config();
    sign_in_config.connect_timeout = std::chrono::seconds(8);
    sign_in_config.follow_redirects = false;
    auto sign_in_http = client(runtime, sign_in_config);
    auto oauth_http = client(runtime, account::google_sign_in::oauth_client_config());
    auto media_http = client(runtime, characters::asset_client_config());
    for (const auto* built : {&delivery_http, &service_http, &stream_http, &transfer_http, &probe_http,
                              &sign_in_http, &oauth_http, &media_http})
        if (!*built) return built->error();

    const std::vector<std::string> restart_arguments = arguments;
    auto context = shell::config::generate_context(shell::web_assets::embedded_asset_table());
    auto started = shell::start_linux_shell(
        {std::string(identity::kAppIdentifier), std::move(arguments), context.assets, context.policy_template,
         context.deep_link_scheme, root / "work/webview"});
    if (!started) return started.error();
    if (started->forwarded) {
        runtime.stop();
        std::exit(started->forwarded_status);
    }
    // Only the primary instance cleans the program folder: a second start
    // may be an older version than the one that runs.
    settle_program_folder(root, os::running_executable());
    shell::Shell& shell = *started->shell;

    auto tray = shell::create_linux_tray(runtime.blocking_executor());
    if (!tray) return tray.error();
    auto shortcuts = shell::create_linux_shortcuts();
    if (!shortcuts) return shortcuts.error();
    auto launch_at_login = create_launch_at_login(root);
    auto credential_store = os::create_credential_store();

    auto core = std::make_unique<core::AppCore>(root, std::move(routes), logger, *settings,
                                               initial_state(*settings, log::now_millis()), *service_http);
    core->delivery_reports.session_id = new_request_id();
    auto desktop = os::create_x_desktop();
    RootUrlScheme url_scheme(root);
    tulv::desktop::EnvironmentApps installed_apps;
    Platform platform{shell, **tray, **shortcuts, *launch_at_login, &url_scheme, credential_store.get(),
                      &os::x_pointers()};
    platform.desktop = desktop.get();
    platform.picture_codec = &os::linux_picture_codec();
    ScreenCallSnapshots call_snapshots;
    platform.call_snapshots = &call_snapshots;
    platform.installed_apps = &installed_apps;
    platform.awareness = {os::create_linux_senses(), os::create_x_screen_grabber(),
                          std::make_shared<MprisSessions>()};
    platform.capture = {&os::x_screen_grabbers(), &os::x_pointers()};
    platform.away = &os::linux_away_check();

    // The saved sign-in is first read by the session restore, on the blocking
    // pool (the store may take seconds to answer). The token stays a secret
    // from the first line on: only `SavedSignIn` hands it out, and it
    // registers the token with the logger before anyone receives it.
    account::SavedSignIn saved_sign_in(*credential_store, logger);
    LoopRestart loop_restart(shell);
    Parts parts;
    parts.sign_in = {&saved_sign_in, *service_http, *sign_in_http, &loop_restart};
    parts.google_sign_in.oauth_http = *oauth_http;
    parts.media_http = *media_http;
    parts.delivery_http = *delivery_http;
    parts.stream_http = *stream_http;
    // Component installs build a client per request (the manifest) and per
    // download attempt; archives are checked against the build's key.
    parts.components.clients = std::make_shared<components::RuntimeClients>(runtime.executor());
    parts.components.public_key = std::string(shell::config::updater_public_key());
    parts.update_wiring = [executable = os::running_executable()](App& app) {
        return program_update_wiring(app, executable, true);
    };
    apply_test_ack_look(parts.conversation);
    App app(std::move(platform), runtime, std::move(core), std::move(parts));

    // Commands reach the core through the bridge (shell operations) and the
    // command router (the program's own commands, behind the invoke gate).
    shell::Bridge bridge(shell, shell::config::permission_table());
    bridge.attach();
    const auto calls = std::make_shared<app::CommandCalls>(app);
    commands::CommandServices services;
    services.gate = calls;
    services.locale = calls;
    services.settings = calls;
    if (auto installed = app::install_command_router(app, bridge, std::move(services)); !installed)
        return installed.error();

    for (const auto& window : context.windows)
        if (auto created = shell.create_window(window); !created) return created.error();

    shell.set_exit_handler([&app] { exit_event(app); });
    g_unix_signal_add(SIGTERM, shell::guarded<&quit_on_signal>, &shell);
    g_unix_signal_add(SIGINT, shell::guarded<&quit_on_signal>, &shell);
    log_start_mark(app);
    // After `startup`, the start's first record. Only the primary instance
    // cleans: a start that forwarded to another never got here.
    start_temporary_clean(runtime.blocking_executor(), logger, root, started_at);
    shell.post_to_main([&] {
        if (auto ready = setup_app(app); !ready) {
            log::log_event(logger, log::LogModule::app, log::LogLevel::error, "setup_failed", std::nullopt,
                               nlohmann::json{{"error", ready.error()}});
            std::fputs(("Tulv failed to start: " + ready.error() + "\n").c_str(), stderr);
            // Out through the orderly exit: the process must not end while
            // the runtime's or the media server's threads run.
            g_setup_failed.store(true);
            shell.quit();
            return;
        }
        confirm_program_switch();
        app.core().service.set(gateway_service(app, saved_sign_in, *service_http, *probe_http));
        net::refresh::spawn_route_refresh(app.service());
        // The uploads start with the service they go to; a panic from now on
        // starts a pass of its own.
        panic_upload->publish(diagnostics::log_upload::panic_pass_starter(app.log_uploader(), runtime.executor()));
        app.spawn(app.log_uploader().log_upload_loop(), "log_upload");
    });
    // From here on the main thread runs the loop and must never wait.
    threads::mark_main_thread();
    const int status = shell.run();
    // The exit event stopped the runtime and the shell its media server
    // after it: no thread of ours is left (the stop here covers a loop that
    // ended without its exit event).
    runtime.stop();
    // Before the shell ends: the tray's icons are toolkit objects, and its
    // folder would outlive std::exit, which runs no destructor of this frame.
    tray->reset();
    // The loop has ended: the switch may block (verification, extraction).
    threads::clear_main_thread();
    if (auto next = finish_program_update(app))
        relaunch_program(std::move(started->shell), *next, restart_arguments);
    if (g_restart_requested.load()) relaunch(std::move(started->shell), restart_arguments);
    std::exit(g_setup_failed.load() ? kStartupFailedStatus : status);
}

}  // namespace tulv::app
