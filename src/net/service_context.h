// What the gateway and the service calls need of the application: the data
// folder and its route table, the log, the executor, the service and probe clients, the calls up
// (an event to every window, the saved sign-in, the session check, the
// monotonic clock), the maker of request ids and the pipeline's memory. The
// start-up builds one from the application, which owns it and hands it to
// whatever makes service calls; tests build their own. The object never
// changes once made (its memory is atomic). Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/ids.h"
#include "log/logger.h"
#include "net/gateway_memory.h"
#include "base/result.h"

namespace tulv::net {

class Client;
namespace routes {
class RouteTable;
}

// The saved sign-in as far as the request building blocks read it.
struct SavedSignIn {
    std::string endpoint;
    std::string token;
};

// What the service calls ask of the application above them. Called by every
// service call on the asynchronous workers: nothing here may block.
class ServiceHost {
public:
    virtual ~ServiceHost() = default;
    // Emits an event with a JSON payload to every window.
    virtual void emit_all(std::string_view event, const nlohmann::json& payload) = 0;
    // The saved sign-in as held in memory: none when there is none (or it
    // was not read yet), or an error text.
    virtual Result<std::optional<SavedSignIn>> load_sign_in() = 0;
    virtual bool is_signed_in() = 0;
    // Starts the session check with a status and a code; must not wait.
    virtual void start_session_check(std::uint16_t status, std::string code) = 0;
    // The monotonic clock of the route probe's measurements and of the
    // failover's 60-second rule. Tests move it.
    virtual std::chrono::steady_clock::time_point now() = 0;
};

struct ServiceContext {
    std::filesystem::path data_dir;
    // The data folder's route table, shared with the start-up that made it;
    // none: no route to send to and none to fail over to.
    std::shared_ptr<routes::RouteTable> routes;
    std::optional<log::Logger> logger;
    Executor executor;
    // The account-service client (`service_http`) and the route probe's own.
    std::shared_ptr<net::Client> service_http;
    std::shared_ptr<net::Client> probe_http;
    // The application's calls; none: no window hears an event, no sign-in
    // is sent, no session check starts and the clock is the steady one.
    std::shared_ptr<ServiceHost> host;
    // The maker of request ids; none: the process's, whose ids sort with
    // every other id the program makes. Tests hold its clock.
    std::shared_ptr<IdMaker> ids;
    std::shared_ptr<GatewayMemory> memory = std::make_shared<GatewayMemory>();

    // Writes a log event of module "app" with no request id; nothing
    // without a logger.
    void log(log::LogLevel level, std::string_view event, nlohmann::json data) const;
    // Emits `gateway-route` {id, url} to every window.
    void announce_route(const std::string& id, const std::string& url) const;
    std::chrono::steady_clock::time_point monotonic_now() const;
    std::string new_request_id() const;
};

// Shared by the tasks a call starts (the route probe outlives the request
// that asked for it). None where no application is wired: service calls then
// answer that no service is configured, and the gateway's log lines, events
// and session reports are left out.
using ServiceHandle = std::shared_ptr<const ServiceContext>;

}  // namespace tulv::net
