// A fresh gateway for one test: a data folder with a shipped route table,
// the folder's own route table (no other environment shares it), an
// io_context for the test's tasks, and a service context that records what
// the gateway emits.
#pragma once

#include <boost/asio.hpp>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/gateway.h"
#include "net/service_context.h"
#include "net/routes.h"
#include "log/logger.h"
#include "support/fake_http.h"
#include "support/test_helpers.h"

namespace tulv::testing {

struct GatewayEnv {
    // The application's calls, kept in the environment for the test to read.
    class Host final : public net::ServiceHost {
    public:
        explicit Host(GatewayEnv& env) : m_env(env) {}
        void emit_all(std::string_view event, const nlohmann::json& payload) override {
            std::lock_guard lock(m_env.mutex);
            m_env.events.emplace_back(std::string(event), payload);
        }
        Result<std::optional<net::SavedSignIn>> load_sign_in() override {
            std::lock_guard lock(m_env.mutex);
            return m_env.sign_in;
        }
        bool is_signed_in() override {
            std::lock_guard lock(m_env.mutex);
            return m_env.signed_in;
        }
        void start_session_check(std::uint16_t status, std::string code) override {
            std::lock_guard lock(m_env.mutex);
            m_env.session_checks.emplace_back(status, std::move(code));
        }
        std::chrono::steady_clock::time_point now() override { return m_env.clock->now(); }

    private:
        GatewayEnv& m_env;
    };

    // Writes config/service.json with these routes ({id, url, locales}).
    void ship(const nlohmann::json& routes) {
        write_file(dir / "config/service.json", nlohmann::json{{"routes", routes}}.dump());
    }

    // The service context of an application whose events, sign-in, session
    // checks and clock are this environment's.
    std::shared_ptr<net::ServiceContext> make_service(std::shared_ptr<net::Client> service_http = nullptr,
                                                      std::shared_ptr<net::Client> probe_http = nullptr) {
        auto service = std::make_shared<net::ServiceContext>();
        service->data_dir = dir.path();
        service->routes = routes;
        service->logger = log::init_logger(dir.path());
        service->executor = io.get_executor();
        service->service_http = std::move(service_http);
        service->probe_http = std::move(probe_http);
        service->host = std::make_shared<Host>(*this);
        return service;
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
    // Loaded at its first use, as the program's is.
    std::shared_ptr<net::routes::RouteTable> routes = std::make_shared<net::routes::RouteTable>(dir.path());
    asio::io_context io;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::mutex mutex;
    std::vector<std::pair<std::string, nlohmann::json>> events;
    std::optional<net::SavedSignIn> sign_in;
    bool signed_in = true;
    std::vector<std::pair<std::uint16_t, std::string>> session_checks;
};

}  // namespace tulv::testing
