#include "drops/lan_app.h"

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

namespace tulv::drops {
namespace {

constexpr auto kSignInPoll = std::chrono::seconds(1);

void log_app(core::AppCore& core, log::LogLevel level, std::string_view event, nlohmann::json data) {
    log::log_event(core.logger, log::LogModule::app, level, event, std::nullopt, std::move(data));
}

void app_log(Context& ctx, log::LogLevel level, std::string_view event, nlohmann::json data) {
    log_app(ctx.core, level, event, std::move(data));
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

Task<Result<nlohmann::json>> fetch_devices(core::AppCore& core) {
    auto outcome = co_await net::service_call::service_call(core.service(), net::Method::get, "/api/devices",
                                                            std::nullopt, std::nullopt);
    if (!outcome) co_return fail(std::move(outcome).error().text);
    // The pass phrase never reaches a log line, whatever logs the answer.
    if (outcome->is_object()) {
        const auto secret = outcome->find("secret");
        if (secret != outcome->end() && secret->is_string() && !secret->get_ref<const std::string&>().empty())
            core.logger.register_secret(secret->get<std::string>());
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

// The program's side of the host, on the records the application made
// before it.
class AppNeighbours final : public Neighbours {
public:
    explicit AppNeighbours(const HostParts& parts)
        : m_core(parts.core),
          m_pages(parts.pages),
          m_media(parts.media),
          m_components(parts.components),
          m_permission(parts.downloads_permission),
          m_reactions(parts.reactions) {}

    Result<std::string> device_id() override { return account::device::device_id(m_core.data_dir); }
    Result<std::filesystem::path> downloads() override { return os::downloads_folder(); }
    Result<std::string> current_key() override { return current_account_key(m_core.service().get()); }
    Task<Result<nlohmann::json>> fetch_devices() override { return drops::fetch_devices(m_core); }

    Task<Result<nlohmann::json>> service(net::Method method, std::string path,
                                         std::optional<nlohmann::json> body) override {
        return net::service_call::await_service_request(method, m_core.service(), std::move(path), std::nullopt,
                                                        std::move(body));
    }

    Task<DownloadsAccess> probe(std::filesystem::path folder) override {
        co_return access_of(m_permission.probe_downloads(std::move(folder)));
    }

    void emit(std::string_view event, const nlohmann::json& payload) override {
        m_pages.emit(std::string(event), payload.dump());
    }

    void react(const nlohmann::json& detail) override {
        m_reactions.react("file_received", detail);
    }

    void admit_picture(const std::filesystem::path& path) override { m_media.allow_asset_file(path.string()); }

    // The program's client maker, which the platform start-up installs.
    Result<std::shared_ptr<net::Client>> make_client(net::ClientConfig config) override {
        const auto& clients = m_components.wiring().clients;
        if (!clients) return fail(std::string(kNoClient));
        return clients->make_client(config);
    }

    void warn(std::string_view event, const nlohmann::json& data) override {
        log_app(m_core, log::LogLevel::warn, event, data);
    }

    const LandingProbe* landing_probe() const override { return nullptr; }

private:
    core::AppCore& m_core;
    shell::Pages& m_pages;
    shell::MediaRoutes& m_media;
    components::Components& m_components;
    DownloadsPermission& m_permission;
    Reactions& m_reactions;
};

// The program's heartbeat: real beats, addresses, clock and log, until the
// process ends.
class AppBeat final : public BeatSteps {
public:
    explicit AppBeat(Context& ctx) : m_ctx(ctx) {}

    Task<Result<std::vector<std::string>>> beat() override { return one_beat(m_ctx); }
    std::vector<std::string> addresses() override { return lan_addresses(); }
    Clock::time_point now() override { return Clock::now(); }
    Task<void> sleep(Clock::duration duration) override { return sleep_for(duration); }
    void log_failure(const std::string& failure) override {
        app_log(m_ctx, log::LogLevel::warn, "device_beat_failed", {{"error", failure}});
    }
    bool running() override { return true; }

private:
    Context& m_ctx;
};

Task<void> run_device_beat(std::shared_ptr<AppBeat> steps) { co_await device_beat_loop(*steps); }

}  // namespace

std::string lan_bind_address() {
    const char* bind = std::getenv("TULV_LAN_BIND");
    return bind && std::string_view(bind) == "127.0.0.1" ? "127.0.0.1" : "0.0.0.0";
}

std::shared_ptr<DropHost> app_drop_host(HostParts parts) {
    const auto work = parts.core.data_dir / "work";
    auto neighbours = std::make_shared<AppNeighbours>(parts);
    return std::make_shared<DropHost>(parts.drops, parts.runtime.blocking_executor(), std::move(parts.spawn),
                                      std::move(neighbours), work / "drops", work / "inbox");
}

void spawn_lan_drop_server(Context& ctx, std::shared_ptr<LanServerListener> listener) {
    ctx.spawn(start_lan_server(ctx, std::move(listener)), "lan-drop-server");
}

void spawn_device_beat(Context& ctx) {
    ctx.spawn(run_device_beat(std::make_shared<AppBeat>(ctx)), "device-beat");
}

}  // namespace tulv::drops
