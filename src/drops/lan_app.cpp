#include "drops/lan_app.h"

#include <array>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>

#include "core/core.h"
#include "drops/context.h"
#include "account/device.h"
#include "base/runtime.h"
#include "components/components.h"
#include "drops/drop_server.h"
#include "drops/heartbeat.h"
#include "drops/landing.h"
#include "drops/lan_identity.h"
#include "drops/receipt.h"
#include "log/logger.h"
#include "net/gateway.h"
#include "net/service_context.h"
#include "net/service_call.h"
#include "os/known_folders.h"
#include "shell/media_routes.h"
#include "shell/pages.h"
#include "voice/permission_kinds.h"
#include "voice/permissions.h"
#include "characters/actions.h"

namespace tulv::drops {
namespace {

constexpr auto kSignInPoll = std::chrono::seconds(1);

void app_log(Context& ctx, log::LogLevel level, std::string_view event, nlohmann::json data) {
    log::log_event(ctx.core.logger, log::LogModule::app, level, event, std::nullopt, std::move(data));
}

DownloadsAccess access_of(voice::PermissionState state) {
    switch (state) {
        case voice::PermissionState::granted: return DownloadsAccess::granted;
        case voice::PermissionState::denied: return DownloadsAccess::denied;
        case voice::PermissionState::notAsked: return DownloadsAccess::waiting;
        default: return DownloadsAccess::failed;
    }
}

Result<std::string> current_account_key(const net::ServiceContext* service) {
    if (!service) return net::gateway::check_token("");
    const auto token = TRY(net::gateway::service_credentials(*service));
    return net::gateway::check_token(token);
}

Task<Result<nlohmann::json>> fetch_devices(Context& ctx) {
    auto outcome = co_await net::service_call::service_call(ctx.core.service(), net::Method::get, "/api/devices",
                                                            std::nullopt, std::nullopt);
    if (!outcome) co_return fail(std::move(outcome).error().text);
    // The pass phrase never reaches a log line, whatever logs the answer.
    if (outcome->is_object()) {
        const auto secret = outcome->find("secret");
        if (secret != outcome->end() && secret->is_string() && !secret->get_ref<const std::string&>().empty())
            ctx.core.logger.register_secret(secret->get<std::string>());
    }
    co_return std::move(*outcome);
}

Task<void> remove_staging(Context& ctx) {
    const auto folder = ctx.core.data_dir / "work" / "drops";
    const auto remove = [folder]() -> std::error_code {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        return ec;
    };
    const auto ec = co_await blocking(ctx.runtime.blocking_executor(), remove);
    if (ec && ec != std::errc::no_such_file_or_directory)
        app_log(ctx, log::LogLevel::warn, "drop_work_cleanup_failed", {{"error", ec.message()}});
    // Receives and landings that the end of the process cut short leave their
    // hidden part files in Downloads; nothing resumes them (a landing starts
    // its file again from the inbox copy).
    const auto remove_parts = []() -> Result<> {
        const auto downloads = os::downloads_folder();
        if (!downloads) return {};
        return remove_own_part_files(*downloads);
    };
    // A friend's delivery that the end of the process cut short left its
    // staging folder in the inbox, part file and all; the inbox sync would
    // spare it for ten minutes and nothing ever finishes it.
    const auto remove_stagings = [inbox = ctx.core.data_dir / "work" / "inbox"] {
        return remove_cut_short_stagings(inbox);
    };
    const std::array<std::function<Result<>()>, 2> removals{remove_parts, remove_stagings};
    for (const auto& removal : removals) {
        const auto removed = co_await blocking(ctx.runtime.blocking_executor(), removal);
        if (!removed) app_log(ctx, log::LogLevel::warn, "drop_work_cleanup_failed", {{"error", removed.error()}});
    }
}

Task<void> start_lan_server(Context& ctx, std::shared_ptr<LanServerListener> started) {
    co_await remove_staging(ctx);
    while (!ctx.core.session.is_signed_in()) co_await sleep_for(kSignInPoll);
    const auto failed = [&](const std::string& text) {
        app_log(ctx, log::LogLevel::error, "lan_server_failed", {{"error", text}});
    };
    const auto load = [root = ctx.core.data_dir] { return load_lan_identity(root); };
    auto identity = co_await blocking(ctx.runtime.blocking_executor(), load);
    if (!identity) co_return failed(identity.error());
    auto tls = make_tls_config(*identity);
    if (!tls) co_return failed(tls.error());
    ServerOptions options;
    options.bind_address = lan_bind_address();
    auto listener = DropListener::open(co_await asio::this_coro::executor, options);
    if (!listener) co_return failed(listener.error());
    const std::uint16_t port = (*listener)->port();
    if (port == 0) co_return failed("no listening port");
    app_log(ctx, log::LogLevel::info, "lan_server_started", {{"fingerprint", identity->fingerprint}, {"port", port}});
    ctx.drops.publish(LanServerInfo{identity->fingerprint, port});
    if (started) started->lan_server_started();
    co_await (*listener)->run(ctx.host, std::move(*tls));
}

Task<Result<std::vector<std::string>>> one_beat(Context& ctx) {
    const auto read_id = [root = ctx.core.data_dir] { return account::device::device_id(root); };
    auto id = co_await blocking(ctx.runtime.blocking_executor(), read_id);
    if (!id) co_return fail(id.error());
    const auto read_name = [] { return host_name(); };
    const std::string name = co_await blocking(ctx.runtime.blocking_executor(), read_name);
    const auto addresses = lan_addresses();
    auto serving = co_await ctx.drops.wait_serving(kServingWait);
    if (!serving) co_return fail(std::string(kServerNotUp));
    auto path = account::device::device_path(*id);
    if (!path) co_return fail(path.error());
    auto body = heartbeat_body(addresses, *serving, name, TULV_VERSION);
    auto outcome = co_await net::service_call::service_call(ctx.core.service(), net::Method::post, std::move(*path),
                                                            std::move(body), std::nullopt);
    if (!outcome) co_return fail(std::move(outcome).error().text);
    co_return addresses;
}

}  // namespace

std::string lan_bind_address() {
    const char* bind = std::getenv("TULV_LAN_BIND");
    return bind && std::string_view(bind) == "127.0.0.1" ? "127.0.0.1" : "0.0.0.0";
}

std::shared_ptr<DropHost> app_drop_host(Context& ctx) {
    auto host = std::make_shared<DropHost>(ctx.drops, ctx.runtime.blocking_executor());
    host->staging_root = ctx.core.data_dir / "work" / "drops";
    host->inbox_root = ctx.core.data_dir / "work" / "inbox";
    host->device_id = [root = ctx.core.data_dir] { return account::device::device_id(root); };
    host->downloads = [] { return os::downloads_folder(); };
    host->current_key = [&ctx] { return current_account_key(ctx.core.service().get()); };
    host->fetch_devices = [&ctx] { return fetch_devices(ctx); };
    host->service = [&ctx](net::Method method, std::string path, std::optional<nlohmann::json> body) {
        return net::service_call::await_service_request(method, ctx.core.service(), std::move(path), std::nullopt,
                                                        std::move(body));
    };
    host->probe = [&ctx](std::filesystem::path folder) -> Task<DownloadsAccess> {
        co_return access_of(voice::probe_downloads(ctx.voice, std::move(folder)));
    };
    host->emit = [&ctx](std::string_view event, const nlohmann::json& payload) {
        ctx.pages.emit(std::string(event), payload.dump());
    };
    host->react = [&ctx](const nlohmann::json& detail) {
        characters::actions::play_reaction(ctx.characters, "file_received", detail);
    };
    host->admit_picture = [&ctx](const std::filesystem::path& path) { ctx.media.allow_asset_file(path.string()); };
    host->spawn = ctx.spawn;
    host->warn = [&ctx](std::string_view event, const nlohmann::json& data) {
        app_log(ctx, log::LogLevel::warn, event, data);
    };
    // The program's client maker, which the platform start-up installs.
    host->make_client = [&ctx](net::ClientConfig config) -> Result<std::shared_ptr<net::Client>> {
        const auto& clients = ctx.components.wiring().clients;
        if (!clients) return fail(std::string(kNoClient));
        return clients->make_client(config);
    };
    return host;
}

void spawn_lan_drop_server(Context& ctx, std::shared_ptr<LanServerListener> listener) {
    ctx.spawn(start_lan_server(ctx, std::move(listener)), "lan-drop-server");
}

void spawn_device_beat(Context& ctx) {
    BeatLoop loop;
    loop.beat = [&ctx] { return one_beat(ctx); };
    loop.addresses = [] { return lan_addresses(); };
    loop.now = [] { return Clock::now(); };
    loop.sleep = [](Clock::duration d) { return sleep_for(d); };
    loop.log_failure = [&ctx](const std::string& failure) {
        app_log(ctx, log::LogLevel::warn, "device_beat_failed", {{"error", failure}});
    };
    ctx.spawn(device_beat_loop(std::move(loop)), "device-beat");
}

}  // namespace tulv::drops
