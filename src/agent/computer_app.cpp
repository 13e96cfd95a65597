#include "agent/computer_app.h"

#include <nlohmann/json.hpp>

#include "agent/agent_package.h"
#include "agent/beat.h"
#include "agent/builtin_run.h"
#include "agent/calls.h"
#include "app/app.h"
#include "account/device.h"
#include "app/contexts.h"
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

std::vector<std::string> offered(app::App& app) {
    auto settings = app.core().settings.lock();
    if (!settings) return {};
    return (**settings).computer_agents;
}

std::optional<CallsConnection> calls_connection(app::App& app) {
    if (offered(app).empty()) return std::nullopt;
    const auto service = app.service();
    if (!service) return std::nullopt;
    auto saved = net::gateway::service_credentials(*service);
    if (!saved) return std::nullopt;
    auto token = net::gateway::check_token(*saved);
    if (!token) return std::nullopt;
    auto url = net::gateway::service_url(app.core().data_dir);
    if (!url || !*url) return std::nullopt;
    auto device = account::device::device_id(app.core().data_dir);
    if (!device) return std::nullopt;
    return CallsConnection{std::move(**url), std::move(*token), std::move(*device)};
}

Task<net::Outcome<net::Response>> send_request(net::ServiceHandle service, net::Method method, std::string url,
                                               std::string token, std::optional<std::string> json_body,
                                               std::optional<std::chrono::milliseconds> limit) {
    if (!service) co_return std::unexpected(net::Failure{net::FailureKind::other, false, false,
                                                       std::string(net::gateway::kNoService), std::nullopt});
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

Task<bool> screen_granted(app::App* app) {
    const auto state = co_await voice::permission_state(*app->contexts().voice, voice::PermissionKind::screen);
    co_return state == voice::PermissionState::granted;
}

Task<bool> computer_allowed(app::App* app) {
    const std::filesystem::path data_dir = app->core().data_dir;
    // Named first: GCC 12 frees a capturing lambda written inside a
    // co_await expression twice.
    auto read = [data_dir] { return voice::read_computer_consent(data_dir); };
    auto allowed = co_await blocking(app->runtime().blocking_executor(), std::move(read));
    if (allowed) co_return *allowed;
    log::log_event(app->core().logger, log::LogModule::app, log::LogLevel::warn, "computer_consent_unreadable",
                   std::nullopt, nlohmann::json{{"error", allowed.error()}});
    co_return false;
}

}  // namespace

HostPtr computer_host(app::App& app) {
    auto host = std::make_shared<ComputerHost>(app.computer());
    host->data_dir = app.core().data_dir;
    host->blocking = app.runtime().blocking_executor();
    host->spawner = os::posix_spawner(app.runtime().executor());
    host->env = Environment::current();
    host->computer_agents = [&app] { return offered(app); };
    host->device_id = [&app] { return account::device::device_id(app.core().data_dir); };
    host->call = [&app](net::Method method, std::string path, std::optional<nlohmann::json> body) {
        return net::service_call::service_call(app.service(), method, std::move(path), std::move(body),
                                               std::nullopt);
    };
    host->calls_connection = [&app] { return calls_connection(app); };
    host->send = [&app](net::Method method, std::string url, std::string token, std::optional<std::string> json_body,
                        std::optional<std::chrono::milliseconds> limit) {
        return send_request(app.service(), method, std::move(url), std::move(token), std::move(json_body), limit);
    };
    host->runtime_version = [&app]() -> std::optional<std::string> {
        const auto folder = components::installed_component_dir(*app.contexts().components, components::ComponentKind::vuravirode);
        if (!folder) return std::nullopt;
        auto package = package_in(*folder);
        if (!package) return std::nullopt;
        return package->dsh;
    };
    host->runtime_folder = [&app] {
        return components::installed_component_dir(*app.contexts().components, components::ComponentKind::vuravirode);
    };
    host->install_runtime = [&app] { return components::ensure_component(*app.contexts().components, components::ComponentKind::vuravirode); };
    host->service_url = [&app] { return net::gateway::service_url(app.core().data_dir); };
    host->mcp_servers = app.computer().plugin_servers;
    host->builtin_run = builtin_agent_run;
    host->plugin_entries = app.computer().plugin_entries;
    host->documents = [] { return os::documents_folder(); };
    host->screen_granted = [&app] { return screen_granted(&app); };
    host->computer_allowed = [&app] { return computer_allowed(&app); };
    host->take_screenshot = [&app]() -> Result<std::pair<std::string, std::uint64_t>> {
        if (!app.platform().take_call_snapshot) return fail(std::string(desktop::screen_snapshot::kCallNoDisplay));
        return app.platform().take_call_snapshot();
    };
    host->log = [&app](log::LogLevel level, std::string_view event, const nlohmann::json& data) {
        log::log_event(app.core().logger, log::LogModule::app, level, event, std::nullopt, data);
    };
    host->spawn = [&app](Task<void> task, std::string name) { app.spawn(std::move(task), std::move(name)); };
    host->beat_wait = [](SinglePermit& wake, Clock::duration limit) { return wake.wait(limit); };
    return host;
}

void start_computer_work(app::App& app, HostPtr host) {
    app.spawn(computer_beat(host), "computer-beat");
    app.spawn(run_calls_stream(std::move(host)), "computer-calls");
}

}  // namespace tulv::agent
