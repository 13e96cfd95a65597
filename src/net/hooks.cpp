#include "net/hooks.h"

#include <mutex>
#include <nlohmann/json.hpp>

namespace tulv::net::hooks {
namespace {

std::mutex g_mutex;
Handle g_app;
std::function<std::chrono::steady_clock::time_point()> g_clock;

}  // namespace

bool register_app(Handle hooks) {
    std::lock_guard lock(g_mutex);
    if (g_app || !hooks) return false;
    g_app = std::move(hooks);
    return true;
}

Handle app() {
    std::lock_guard lock(g_mutex);
    return g_app;
}

void gateway_log(log::LogLevel level, std::string_view event, nlohmann::json data) {
    const auto hooks = app();
    if (!hooks || !hooks->logger) return;
    log::log_event(*hooks->logger, log::LogModule::app, level, event, std::nullopt, std::move(data));
}

void announce_route(const std::string& id, const std::string& url) {
    const auto hooks = app();
    if (!hooks || !hooks->emit_all) return;
    try {
        hooks->emit_all("gateway-route", nlohmann::json{{"id", id}, {"url", url}});
    } catch (...) {
        // A window that cannot take the event changes nothing here.
    }
}

std::chrono::steady_clock::time_point monotonic_now() {
    std::function<std::chrono::steady_clock::time_point()> clock;
    {
        std::lock_guard lock(g_mutex);
        clock = g_clock;
    }
    return clock ? clock() : std::chrono::steady_clock::now();
}

void set_monotonic_clock_for_tests(std::function<std::chrono::steady_clock::time_point()> clock) {
    std::lock_guard lock(g_mutex);
    g_clock = std::move(clock);
}

void reset_for_tests() {
    std::lock_guard lock(g_mutex);
    g_app.reset();
    g_clock = nullptr;
}

}  // namespace tulv::net::hooks
