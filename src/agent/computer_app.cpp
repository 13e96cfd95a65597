#include "agent/computer_app.h"

#include <nlohmann/json.hpp>

#include "agent/agent_package.h"
#include "agent/beat.h"
#include "agent/builtin_run.h"
#include "agent/calls.h"
#include "agent/context.h"
#include "core/core.h"
#include "account/device.h"
#include "components/context.h"
#include "components/install.h"
#include "desktop/screen_snapshot.h"
#include "net/gateway.h"
#include "net/service_context.h"
#include "os/child_process.h"
#include "os/known_folders.h"
#include "voice/context.h"
#include "voice/permissions.h"

namespace tulv::agent {
namespace {

std::vector<std::string> offered(Context& ctx) {
    auto settings = ctx.core.settings.lock();
    if (!settings) return {};
    return (**settings).computer_agents;
}

std::optional<CallsConnection> calls_connection(Context& ctx) {
    if (offered(ctx).empty()) return std::nullopt;
    const auto service = ctx.core.service();
    if (!service) return std::nullopt;
    auto saved = net::gateway::service_credentials(*service);
    if (!saved) return std::nullopt;
    auto token = net::gateway::check_token(*saved);
    if (!token) return std::nullopt;
    auto url = net::gateway::service_url(*ctx.core.routes);
    if (!url || !*url) return std::nullopt;
    auto device = account::device::device_id(ctx.core.data_dir);
    if (!device) return std::nullopt;
    return CallsConnection{std::move(**url), std::move(*token), std::move(*device)};
}

Task<net::Outcome<net::Response>> send_request(net::ServiceHandle service, net::Method method, std::string url,
                                               std::string token, std::optional<std::string> json_body,
                                               std::optional<std::chrono::milliseconds> limit) {
    if (!service)
        co_return std::unexpected(net::TransportFailure{{}, net::TransportError::other, std::string(net::gateway::kNoService)});
    auto request = method == net::Method::get ? net::gateway::service_get(service->service_http, std::move(url))
                                              : net::gateway::service_post(service->service_http, std::move(url));
    net::gateway::set_bearer(request, std::move(token));
    if (method == net::Method::get) net::set_header(request.headers, "Accept", "text/event-stream");
    if (json_body) {
        request.body = std::move(*json_body);
        net::set_header(request.headers, "Content-Type", "application/json");
    }
    request.timeout = limit;
    co_return co_await net::gateway::gateway_send(std::move(service), std::move(request));
}

Task<bool> screen_granted(Context* ctx) {
    const auto state = co_await voice::permission_state(ctx->voice, voice::PermissionKind::screen);
    co_return state == voice::PermissionState::granted;
}

Task<bool> computer_allowed(Context* ctx) {
    const std::filesystem::path data_dir = ctx->core.data_dir;
    // Only the signed-in account's own consent counts; with nobody signed
    // in, nothing runs.
    const std::string account = voice::consenting_account(ctx->core);
    if (account.empty()) co_return false;
    // Named first: GCC 12 frees a capturing lambda written inside a
    // co_await expression twice.
    auto read = [data_dir, account] { return voice::read_computer_consent(data_dir, account); };
    auto allowed = co_await blocking(ctx->runtime.blocking_executor(), std::move(read));
    if (allowed) co_return *allowed;
    log::log_event(ctx->core.logger, log::LogModule::app, log::LogLevel::warn, "computer_consent_unreadable",
                   std::nullopt, nlohmann::json{{"error", allowed.error()}});
    co_return false;
}

}  // namespace

HostPtr computer_host(Context& ctx) {
    auto host = std::make_shared<ComputerHost>(ctx.computer);
    host->data_dir = ctx.core.data_dir;
    host->blocking = ctx.runtime.blocking_executor();
    host->spawner = os::posix_spawner(ctx.runtime.executor());
    host->env = Environment::current();
    host->computer_agents = [&ctx] { return offered(ctx); };
    host->device_id = [&ctx] { return account::device::device_id(ctx.core.data_dir); };
    host->call = [&ctx](net::Method method, std::string path, std::optional<nlohmann::json> body) {
        return net::service_call::service_call(ctx.core.service(), method, std::move(path), std::move(body),
                                               std::nullopt);
    };
    host->calls_connection = [&ctx] { return calls_connection(ctx); };
    host->send = [&ctx](net::Method method, std::string url, std::string token, std::optional<std::string> json_body,
                        std::optional<std::chrono::milliseconds> limit) {
        return send_request(ctx.core.service(), method, std::move(url), std::move(token), std::move(json_body), limit);
    };
    host->runtime_version = [&ctx]() -> std::optional<std::string> {
        const auto folder = components::installed_component_dir(ctx.components, components::ComponentKind::vuravirode);
        if (!folder) return std::nullopt;
        auto package = package_in(*folder);
        if (!package) return std::nullopt;
        return package->dsh;
    };
    host->runtime_folder = [&ctx] {
        return components::installed_component_dir(ctx.components, components::ComponentKind::vuravirode);
    };
    host->install_runtime = [&ctx] { return components::ensure_component(ctx.components, components::ComponentKind::vuravirode); };
    host->service_url = [&ctx] { return net::gateway::service_url(*ctx.core.routes); };
    host->mcp_servers = ctx.computer.plugin_servers;
    host->builtin_run = builtin_agent_run;
    host->plugin_entries = ctx.computer.plugin_entries;
    host->documents = [] { return os::documents_folder(); };
    host->screen_granted = [&ctx] { return screen_granted(&ctx); };
    host->computer_allowed = [&ctx] { return computer_allowed(&ctx); };
    host->take_screenshot = [&ctx]() -> Result<std::pair<std::string, std::uint64_t>> {
        if (!ctx.take_call_snapshot) return fail(std::string(desktop::screen_snapshot::kCallNoDisplay));
        return ctx.take_call_snapshot();
    };
    host->log = [&ctx](log::LogLevel level, std::string_view event, const nlohmann::json& data) {
        log::log_event(ctx.core.logger, log::LogModule::app, level, event, std::nullopt, data);
    };
    host->spawn = ctx.spawn;
    host->stopping = ctx.stopping;
    host->beat_wait = [](SinglePermit& wake, Clock::duration limit) { return wake.wait(limit); };
    return host;
}

void start_computer_beat(Context& ctx, HostPtr host) { ctx.spawn(computer_beat(std::move(host)), "computer-beat"); }

void start_calls_stream(Context& ctx, HostPtr host) { ctx.spawn(run_calls_stream(std::move(host)), "computer-calls"); }

}  // namespace tulv::agent
