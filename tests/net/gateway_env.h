// A fresh gateway for one test: a data folder with a shipped route table,
// the gateway's process-wide state reset before and after, an io_context for
// the test's tasks, and application hooks that record what the gateway emits.
#pragma once

#include <boost/asio.hpp>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "net/gateway.h"
#include "net/hooks.h"
#include "net/routes.h"
#include "log/logger.h"
#include "support/fake_http.h"
#include "support/test_helpers.h"
#include "log/trace_ids.h"

namespace tulv::testing {

struct GatewayEnv {
    GatewayEnv() { reset(); }
    ~GatewayEnv() { reset(); }

    static void reset() {
        net::routes::reset_for_tests();
        net::hooks::reset_for_tests();
        net::gateway::reset_for_tests();
        log::trace_ids::clear_for_tests();
    }

    // Writes config/service.json with these routes ({id, url, locales}).
    void ship(const nlohmann::json& routes) {
        write_file(dir / "config/service.json", nlohmann::json{{"routes", routes}}.dump());
    }

    std::shared_ptr<net::hooks::AppHooks> make_hooks(std::shared_ptr<net::Client> service_http = nullptr,
                                                         std::shared_ptr<net::Client> probe_http = nullptr) {
        auto hooks = std::make_shared<net::hooks::AppHooks>();
        hooks->data_dir = dir.path();
        hooks->logger = log::init_logger(dir.path());
        hooks->executor = io.get_executor();
        hooks->service_http = std::move(service_http);
        hooks->probe_http = std::move(probe_http);
        hooks->emit_all = [this](std::string_view event, const nlohmann::json& payload) {
            std::lock_guard lock(mutex);
            events.emplace_back(std::string(event), payload);
        };
        hooks->load_sign_in = [this]() -> Result<std::optional<net::hooks::SavedSignIn>> {
            std::lock_guard lock(mutex);
            return sign_in;
        };
        hooks->is_signed_in = [this] {
            std::lock_guard lock(mutex);
            return signed_in;
        };
        hooks->start_session_check = [this](std::uint16_t status, std::string code) {
            std::lock_guard lock(mutex);
            session_checks.emplace_back(status, std::move(code));
        };
        hooks->now = [c = clock] { return c->now(); };
        return hooks;
    }

    // Registers the hooks as the gateway's application.
    std::shared_ptr<net::hooks::AppHooks> register_hooks(std::shared_ptr<net::Client> service_http = nullptr,
                                                             std::shared_ptr<net::Client> probe_http = nullptr) {
        auto hooks = make_hooks(std::move(service_http), std::move(probe_http));
        net::hooks::register_app(hooks);
        return hooks;
    }

    template <class T>
    T run(Task<T> task) {
        io.restart();
        auto future = asio::co_spawn(io, std::move(task), asio::use_future);
        io.run();
        return future.get();
    }

    // The app log's lines as JSON, oldest first.
    std::vector<nlohmann::json> log_lines() const {
        std::vector<nlohmann::json> out;
        const auto path = dir.path() / "work/logs/app.jsonl";
        log::flush_log();
        if (!std::filesystem::exists(path)) return out;
        for (const auto& line : read_lines(path))
            if (!line.empty()) out.push_back(nlohmann::json::parse(line));
        return out;
    }

    std::vector<std::string> log_events() const {
        std::vector<std::string> out;
        for (const auto& line : log_lines()) out.push_back(line.value("event", ""));
        return out;
    }

    std::optional<nlohmann::json> find_log(std::string_view event) const {
        for (const auto& line : log_lines())
            if (line.value("event", "") == event) return line;
        return std::nullopt;
    }

    TempDir dir;
    asio::io_context io;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::mutex mutex;
    std::vector<std::pair<std::string, nlohmann::json>> events;
    std::optional<net::hooks::SavedSignIn> sign_in;
    bool signed_in = true;
    std::vector<std::pair<std::uint16_t, std::string>> session_checks;
};

}  // namespace tulv::testing
