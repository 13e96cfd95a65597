// What the gateway needs of the application, registered once by the task
// that starts the route refresh (first registration wins). Until then the
// gateway's log lines, the `gateway-route` event, the failover's probe start
// and the session-lost report do nothing. The start-up builds one `AppHooks`
// from the application object; tests build their own. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "log/logger.h"
#include "base/result.h"

namespace tulv::net {
class Client;
}

namespace tulv::net::hooks {

// The saved sign-in as far as the request building blocks read it.
struct SavedSignIn {
    std::string endpoint;
    std::string token;
};

struct AppHooks {
    std::filesystem::path data_dir;
    std::optional<log::Logger> logger;
    Executor executor;
    // The account-service client (`service_http`) and the route probe's own.
    std::shared_ptr<net::Client> service_http;
    std::shared_ptr<net::Client> probe_http;
    // Emits an event with a JSON payload to every window.
    std::function<void(std::string_view event, const nlohmann::json& payload)> emit_all;
    // The saved sign-in as held in memory: none when there is none (or it
    // was not read yet), or an error text. Called by every service call on
    // the asynchronous workers: it must not block.
    std::function<Result<std::optional<SavedSignIn>>()> load_sign_in;
    std::function<bool()> is_signed_in;
    // Starts the session check with a status and a code; must not wait.
    std::function<void(std::uint16_t status, std::string code)> start_session_check;
    // The monotonic clock of the route probe's measurements.
    std::function<std::chrono::steady_clock::time_point()> now;
};

using Handle = std::shared_ptr<const AppHooks>;

// Set-once; later registrations are ignored. True when this one was taken.
bool register_app(Handle hooks);
Handle app();

// Writes a log event of module "app" with no request id; dropped while no
// application is registered.
void gateway_log(log::LogLevel level, std::string_view event, nlohmann::json data);

// Emits `gateway-route` {id, url} to every window; nothing while no
// application is registered.
void announce_route(const std::string& id, const std::string& url);

// The clock of the failover's 60-second rule; tests move it.
std::chrono::steady_clock::time_point monotonic_now();
void set_monotonic_clock_for_tests(std::function<std::chrono::steady_clock::time_point()> clock);

void reset_for_tests();

}  // namespace tulv::net::hooks
