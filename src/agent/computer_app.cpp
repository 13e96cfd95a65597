#include "agent/computer_app.h"

#include <nlohmann/json.hpp>

#include "agent/agent_package.h"
#include "agent/beat.h"
#include "agent/calls.h"
#include "agent/context.h"
#include "core/core.h"
#include "account/device.h"
#include "components/context.h"
#include "components/install.h"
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

std::optional<CallsConnection> connection_of(Context& ctx) {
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

Task<bool> screen_allowed(Context* ctx) {
    const auto state = co_await voice::permission_state(ctx->voice, voice::PermissionKind::screen);
    co_return state == voice::PermissionState::granted;
}

Task<bool> player_allows(Context* ctx) {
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


// The roles on the program's own records; what sits above this folder is
// reached through the context's interfaces.
class ContextComputer final : public ComputerService,
                              public ComputerPlayer,
                              public AgentRuntime,
                              public PluginOffers,
                              public ComputerLog,
                              public ComputerWaits {
public:
    explicit ContextComputer(Context& ctx) : m_ctx(ctx) {}

    Result<std::string> device_id() override { return account::device::device_id(m_ctx.core.data_dir); }
    Task<net::service_call::ServiceOutcome> call(net::Method method, std::string path,
                                                 std::optional<nlohmann::json> body) override {
        return net::service_call::service_call(m_ctx.core.service(), method, std::move(path), std::move(body),
                                               std::nullopt);
    }
    std::optional<CallsConnection> calls_connection() override { return connection_of(m_ctx); }
    Task<net::Outcome<net::Response>> send(net::Method method, std::string url, std::string token,
                                           std::optional<std::string> json_body,
                                           std::optional<std::chrono::milliseconds> limit) override {
        return send_request(m_ctx.core.service(), method, std::move(url), std::move(token), std::move(json_body),
                            limit);
    }
    Result<std::optional<std::string>> service_url() override { return net::gateway::service_url(*m_ctx.core.routes); }

    std::vector<std::string> computer_agents() override { return offered(m_ctx); }
    Task<bool> computer_allowed() override { return player_allows(&m_ctx); }
    Task<bool> screen_granted() override { return screen_allowed(&m_ctx); }
    Result<std::pair<std::string, std::uint64_t>> take_screenshot() override {
        return m_ctx.snapshots.take_call_snapshot();
    }
    Result<std::filesystem::path> documents() override { return os::documents_folder(); }

    std::optional<std::string> runtime_version() override {
        const auto folder = runtime_folder();
        if (!folder) return std::nullopt;
        auto package = package_in(*folder);
        if (!package) return std::nullopt;
        return package->dsh;
    }
    std::optional<std::filesystem::path> runtime_folder() override {
        return components::installed_component_dir(m_ctx.components, components::ComponentKind::vuravirode);
    }
    Task<Result<std::filesystem::path>> install_runtime() override {
        return components::ensure_component(m_ctx.components, components::ComponentKind::vuravirode);
    }

    Task<std::vector<McpServer>> mcp_servers(Clock::duration limit, Environment env) override {
        return m_ctx.plugin_offers.mcp_servers(limit, std::move(env));
    }
    std::vector<nlohmann::json> plugin_entries() override { return m_ctx.plugin_offers.plugin_entries(); }

    void log(log::LogLevel level, std::string_view event, const nlohmann::json& data) override {
        log::log_event(m_ctx.core.logger, log::LogModule::app, level, event, std::nullopt, data);
    }

    Task<WaitEnd> beat_wait(SinglePermit& wake, Clock::duration limit) override {
        return m_waits.beat_wait(wake, limit);
    }
    Task<void> deadline_sleep(Clock::duration limit) override { return m_waits.deadline_sleep(limit); }

private:
    Context& m_ctx;
    RealWaits m_waits;
};

}  // namespace

HostPtr computer_host(Context& ctx) {
    auto host = std::make_shared<ComputerHost>(ctx.computer, std::make_shared<ContextComputer>(ctx));
    host->data_dir = ctx.core.data_dir;
    host->blocking = ctx.runtime.blocking_executor();
    host->spawner = os::posix_spawner(ctx.runtime.executor());
    host->env = Environment::current();
    host->spawn = ctx.spawn;
    host->stopping = ctx.stopping;
    return host;
}

void start_computer_beat(Context& ctx, HostPtr host) { ctx.spawn(computer_beat(std::move(host)), "computer-beat"); }

void start_calls_stream(Context& ctx, HostPtr host) { ctx.spawn(run_calls_stream(std::move(host)), "computer-calls"); }

}  // namespace tulv::agent
